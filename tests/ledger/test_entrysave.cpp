/*
 * Tests the journal entry rules. CheckEntry runs JournalEntryChecks over a map of box texts and
 * returns the first failing message together with the box to focus. JournalSaveLines turns a
 * JournalEntry into the ordered name=value fields sent to the service. LookupKind maps a box name
 * and fs2z to a lookup list kind. fullBoxes and entry supply valid inputs, and each case changes
 * one part of them.
 */
#include "entrysave.h"

#include <gtest/gtest.h>

using namespace vemo::ledger;

namespace {

// Every box holds valid text, so a case that alters one box can only fail that box's rule.
QMap<QString, QString> fullBoxes()
{
    return {{"jdate", "2025-03-14"}, {"jleixing", "工资"}, {"jbank", "现金"}, {"jmoney", "12.50"}};
}

// A complete entry. jleixing keeps its surrounding blanks to show that the save lines carry the
// text untrimmed.
JournalEntry entry()
{
    JournalEntry e;
    e.jid = "250314093015123";
    e.jdate = "2025-03-14";
    e.jleixing = " 工资 ";
    e.jxiangmu = "项目";
    e.jmark = "标签";
    e.jcom = "张三";
    e.jother1 = "备用";
    e.jother2 = "备注";
    e.jbank = "现金";
    e.amount = 12.5;
    e.fs2z = "sr";
    e.fjzb = "sys";
    e.fname = "张三";
    e.jpicjson = "[]";
    e.token = "tok";
    e.t = "1741916415";
    return e;
}

} // namespace

TEST(JournalChecks, FirstFailingCheckWithItsBox)
{
    struct Case {
        const char *box; // box changed from the full set
        QString text;
        QStringList rights;
        QString message, focus;
    };
    // As the cases show, rights {"1"} fails any date outside the month of 2025-03-14, an empty
    // date included, with this text. With {"7"} only an empty date fails.
    const QString month = OtherMonthEditorText();
    const Case cases[] = {
        {"jdate", "2025-02-28", {"1"}, month, "jdate"},
        {"jdate", "", {"1"}, month, "jdate"}, // the month test comes first
        {"jdate", "", {"7"}, "请选择日期", "jdate"},
        {"jdate", "2025-02-28", {"7"}, "", ""},
        {"jleixing", "  ", {}, "请输入或选择【科目】名", "jleixing"},
        {"jbank", "\t", {}, "请输入或选择【账户】名", "jbank"},
        {"jmoney", " ", {}, "请输入金额", "jmoney"},
        {"jmoney", "1,000,000,000.00", {}, "金额不能超过999999999.99", "jmoney"},
        {"jmoney", "999,999,999.99", {}, "", ""},
        {"jmoney", "0.00", {}, "", ""},  // zero passes
        {"jmoney", "-5.00", {}, "", ""}, // and so does a negative amount
    };
    for (const Case &c : cases) {
        QMap<QString, QString> boxes = fullBoxes();
        boxes[QString::fromLatin1(c.box)] = c.text;
        // The last argument is the working date the month test compares against. The amount cases
        // show that thousands separators are accepted, that 999999999.99 is the cap, and that zero
        // and negative amounts pass.
        const EntryCheckResult r = CheckEntry(JournalEntryChecks(), boxes, c.rights, QStringLiteral("2025-03-14"));
        EXPECT_EQ(r.message, c.message) << c.box << " '" << c.text.toStdString() << "'";
        EXPECT_EQ(r.focus, c.focus) << c.box << " '" << c.text.toStdString() << "'";
    }
}

TEST(JournalChecks, EverythingEmptyStopsAtTheDate)
{
    // With an empty map the date check runs first, so the message names the date and no later box.
    const EntryCheckResult r = CheckEntry(JournalEntryChecks(), {}, {QStringLiteral("7")}, QStringLiteral("2025-03-14"));
    EXPECT_EQ(r.message, QStringLiteral("请选择日期"));
}

TEST(JournalSave, InsertLinesInOrder)
{
    // The entry fields come first, and jmoney is formatted to two decimals. Then s and id follow,
    // chosen by whether editid is set, and jxmoney comes last.
    const QStringList expected{
        "jid=250314093015123", "jdate=2025-03-14", "jleixing= 工资 ", "jxiangmu=项目", "jmark=标签", "jcom=张三",
        "jmoney=12.50",        "jother1=备用",     "jother2=备注",     "jbank=现金",   "t=1741916415", "fs2z=sr",
        "fjzb=sys",            "fname=张三",       "jpicjson=[]",      "token=tok",    "jfid=",
        "s=wjzblist.jzbinsert", "id=0",            "jxmoney=0"};
    EXPECT_EQ(JournalSaveLines(entry()), expected);
}

TEST(JournalSave, AmountSignAndChange)
{
    struct Case {
        QString fs2z;
        QString editid;
        double amount, shown;
        QString jmoney, tail; // the "jxmoney" line
    };
    // "zc" negates jmoney. With an editid, the update form is used and jxmoney is amount minus
    // amountShown without negation, e.g. 80 - 100 = -20.00. Without an editid, jxmoney is a bare
    // 0.
    const Case cases[] = {
        {"sr", "", 12.5, 0, "jmoney=12.50", "jxmoney=0"},
        {"zc", "", 12.5, 0, "jmoney=-12.50", "jxmoney=0"},
        {"zc", "", 0, 0, "jmoney=0.00", "jxmoney=0"}, // never -0.00
        {"zc", "41", 80, 100, "jmoney=-80.00", "jxmoney=-20.00"}, // not negated for an expense
        {"sr", "41", 100, 100, "jmoney=100.00", "jxmoney=0.00"},
        {"sr", "41", 100.1, 100, "jmoney=100.10", "jxmoney=0.10"},
        {"zc", "41", 0, 0.001, "jmoney=0.00", "jxmoney=0.00"},
    };
    for (const Case &c : cases) {
        JournalEntry e = entry();
        e.fs2z = c.fs2z;
        e.editid = c.editid;
        e.amount = c.amount;
        e.amountShown = c.shown;
        const QStringList lines = JournalSaveLines(e);
        // Index 6 is jmoney, and 17 and 18 are s and id, matching the order in InsertLinesInOrder.
        EXPECT_EQ(lines.at(6), c.jmoney) << c.amount;
        EXPECT_EQ(lines.last(), c.tail) << c.amount;
        if (c.editid.isEmpty()) {
            EXPECT_EQ(lines.at(17), QStringLiteral("s=wjzblist.jzbinsert"));
            EXPECT_EQ(lines.at(18), QStringLiteral("id=0"));
        } else {
            EXPECT_EQ(lines.at(17), QStringLiteral("s=wjzblist.jzbupdate"));
            EXPECT_EQ(lines.at(18), QStringLiteral("id=") + c.editid);
        }
    }
}

TEST(JournalSave, SettlementNumberTravelsAsJfid)
{
    JournalEntry e = entry();
    e.jfid = QStringLiteral("Y250314093015123");
    EXPECT_TRUE(JournalSaveLines(e).contains(QStringLiteral("jfid=Y250314093015123")));
}

TEST(LookupKinds, BoxNameToListKind)
{
    // The j and y forms of a box map to the same kind. Only leixing depends on fs2z: "zc" gives
    // zcleixing, while "sr" gives srleixing (checked below).
    const std::pair<const char *, const char *> cases[] = {
        {"jleixing", "zcleixing"}, {"yleixing", "zcleixing"}, {"jxiangmu", "xiangmu"}, {"yxiangmu", "xiangmu"},
        {"jcom", "com"},           {"ycom", "com"},           {"jbank", "jbank"},      {"jmark", "jmark"},
        {"jother1", "jother1"},    {"jother2", "jother2"},    {"ypeople", "ypeople"},  {"yother1", "yother1"},
    };
    for (const auto &[box, kind] : cases)
        EXPECT_EQ(LookupKind(QString::fromLatin1(box), QStringLiteral("zc")), QString::fromLatin1(kind)) << box;
    EXPECT_EQ(LookupKind(QStringLiteral("jleixing"), QStringLiteral("sr")), QStringLiteral("srleixing"));
}
