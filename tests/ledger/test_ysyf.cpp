// The receivables and payables list and editor: the settle link, the
// settlement hand-off, the settled filter on the wire, the editor's checks
// and save lines.

#include "ledgertestkit.h"
#include "ledgerwidgets.h"
#include "u_jzbadd.h"
#include "u_ysyf.h"
#include "u_ysyfadd.h"
#include "modalrun.h"

#include "u_data.h"
#include "u_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace vemo::ledger;

// SettleLinkText hides the link when the amount rounds to zero cents. For example, 0.004 and the
// leftover of 0.1 + 0.2 - 0.3 give no text, while one cent either way shows it.
TEST(SettleLink, ShownWhileTheOutstandingCentsAreNotZero)
{
    const struct {
        double outstanding;
        const char *text;
    } cases[] = {
        {0.0, ""}, {0.004, ""}, {-0.004, ""}, {0.1 + 0.2 - 0.3, ""}, {0.01, "还款"}, {-0.01, "还款"},
        {49.5, "还款"}, {-20.0, "还款"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettleLinkText(c.outstanding), QString::fromUtf8(c.text)) << c.outstanding;
}

// SettlementFor matches whole entries of the rights list. Only "5" allows the hand-off, so "55",
// every other single right and an empty list are all refused with the same text.
TEST(SettleHandOffTable, NeedsRightFiveOnlyAndLinksTheRecord)
{
    const SettleRow row{QStringLiteral("Y250314"), QStringLiteral("李四公司"), QStringLiteral("货款"),
                        QStringLiteral("一期工程"), -12.5};
    const struct {
        QStringList rights;
        bool allowed;
    } cases[] = {
        {{QStringLiteral("5")}, true},
        {{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
          QStringLiteral("7"), QStringLiteral("99")},
         false},
        {{QStringLiteral("55")}, false},
        {{}, false},
    };
    for (const auto &c : cases) {
        // The row's fields go in as given: its id Y250314, then three texts, then the amount
        // -12.5.
        const SettleHandOff h = SettlementFor(c.rights, row);
        EXPECT_EQ(h.allowed, c.allowed) << c.rights.join(u',').toStdString();
        if (!c.allowed) {
            EXPECT_EQ(h.refusal, QStringLiteral("你没有【应收应付修改、删除权限】，请联系您的账本管理员分配权限。"));
            continue;
        }
        // An allowed hand-off carries the row's id as editjfid and its amount unchanged, sign
        // included.
        EXPECT_EQ(h.editjfid, QStringLiteral("Y250314"));
        EXPECT_EQ(h.amount, -12.5);
        // The row's second, third and fourth fields fill the boxes jcom, jleixing and jxiangmu.
        const QMap<QString, QString> boxes{{QStringLiteral("jcom"), QStringLiteral("李四公司")},
                                           {QStringLiteral("jleixing"), QStringLiteral("货款")},
                                           {QStringLiteral("jxiangmu"), QStringLiteral("一期工程")}};
        EXPECT_EQ(h.boxes, boxes);
    }
}

// Each case starts from a set of texts that passes, then changes a few boxes. Where two boxes are
// broken, the message and focus name the one that is checked first.
TEST(ReceivableEditor, ChecksRunInOrderWithTheirFocus)
{
    const QString xdate = QStringLiteral("2025-03-14");
    // yleixing is empty here and the set still passes, so that box is optional. xdate is the
    // reference date, and ydate in this set falls in the same month as xdate.
    const QMap<QString, QString> good{{QStringLiteral("ydate"), QStringLiteral("2025-03-10")},
                                      {QStringLiteral("ylastdate"), QStringLiteral("2025-06-30")},
                                      {QStringLiteral("ycom"), QStringLiteral("李四")},
                                      {QStringLiteral("ymoney"), QStringLiteral("50.00")},
                                      {QStringLiteral("yleixing"), QString()}};
    // An earlier-month ydate is refused unless the rights include "7". A due date of one space
    // counts as missing and is reported before the blank ycom. A whitespace-only ycom is reported
    // before the empty amount. The grouped amount with commas is read as a number and fails the
    // upper bound instead of the empty check.
    const struct {
        std::map<QString, QString> changes;
        QStringList rights;
        const char *message;
        const char *focus;
    } cases[] = {
        {{}, {}, "", ""},
        {{{QStringLiteral("ydate"), QStringLiteral("2025-02-10")}}, {}, "你没有【增加、修改、删除历史记账权限】，只能选择【本月】日期记账。", "ydate"},
        {{{QStringLiteral("ydate"), QStringLiteral("2025-02-10")}}, {QStringLiteral("7")}, "", ""},
        // A missing due date is tested after the date, before the counterpart.
        {{{QStringLiteral("ylastdate"), QStringLiteral(" ")}, {QStringLiteral("ycom"), QString()}}, {}, "请选择日期", "ylastdate"},
        {{{QStringLiteral("ycom"), QStringLiteral("  ")}, {QStringLiteral("ymoney"), QString()}}, {}, "请输入或选择【单位/人员】", "ycom"},
        {{{QStringLiteral("ymoney"), QString()}}, {}, "请输入金额", "ymoney"},
        {{{QStringLiteral("ymoney"), QStringLiteral("1,000,000,000.00")}}, {}, "金额不能超过999999999.99", "ymoney"},
    };
    for (const auto &c : cases) {
        QMap<QString, QString> texts = good;
        for (const auto &[k, v] : c.changes)
            texts[k] = v;
        // CheckEntry gives the message and focus of the first failing check. Both are empty when
        // every check passes.
        const EntryCheckResult r = CheckEntry(ReceivableChecks(), texts, c.rights, xdate);
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
        EXPECT_EQ(r.focus, QString::fromUtf8(c.focus));
    }
}

TEST(ReceivableEditor, SaveLinesSendTheAmountUnsignedForBothSides)
{
    ReceivableRecord r;
    r.yid = QStringLiteral("Y1");
    r.ydate = QStringLiteral("2025-03-14");
    r.ylastdate = QStringLiteral("2025-06-30");
    r.ycom = QStringLiteral("李四");
    // The amount 50 is sent as "ymoney=50.00", always with two decimals.
    r.amount = 50;
    r.fjzb = QStringLiteral("sys");
    r.fname = QStringLiteral("张三");
    r.ypicjson = QStringLiteral("[]");
    r.token = QStringLiteral("tok");
    r.t = QStringLiteral("1741916415");
    // The head fields come in a fixed order, and empty fields such as yxiangmu are still sent as a
    // bare "name=".
    const QStringList head{QStringLiteral("yid=Y1"),       QStringLiteral("ydate=2025-03-14"),
                           QStringLiteral("ylastdate=2025-06-30"), QStringLiteral("yxiangmu="),
                           QStringLiteral("ycom=李四"),    QStringLiteral("ymoney=50.00"),
                           QStringLiteral("yleixing="),    QStringLiteral("yother1="),
                           QStringLiteral("ypeople="),     QStringLiteral("t=1741916415")};
    // The amount stays unsigned for both fs2z values. An empty editid gives the insert call with
    // id=0, and "17" gives the update call with id=17.
    const struct {
        const char *fs2z;
        const char *editid;
        QStringList tail;
    } cases[] = {
        {"sr", "", {QStringLiteral("s=wysyflist.jzbinsert"), QStringLiteral("id=0")}},
        {"zc", "", {QStringLiteral("s=wysyflist.jzbinsert"), QStringLiteral("id=0")}},
        {"zc", "17", {QStringLiteral("s=wysyflist.jzbupdate"), QStringLiteral("id=17")}},
    };
    for (const auto &c : cases) {
        r.fs2z = QString::fromLatin1(c.fs2z);
        r.editid = QString::fromLatin1(c.editid);
        // The line order is the head, then fs2z, fjzb, fname, ypicjson and token, then the call
        // name and id.
        const QStringList expected = head
            + QStringList{QStringLiteral("fs2z=") + r.fs2z, QStringLiteral("fjzb=sys"), QStringLiteral("fname=张三"),
                          QStringLiteral("ypicjson=[]"), QStringLiteral("token=tok")}
            + c.tail;
        EXPECT_EQ(ReceivableSaveLines(r), expected) << c.fs2z << " " << c.editid;
    }
}

namespace {

class ReceivableWindowTest : public vemo::test::OfflineLedgerTest {
protected:
    void SetUp() override
    {
        OfflineLedgerTest::SetUp();
        // Each test starts with fs2z "sr". A test that needs the other side sets it itself.
        fs2z = QStringLiteral("sr");
    }

    // A row made by another user in another month, 30.00 of 100.00 paid.
    static void addRow(TF_ysyf &page)
    {
        // The values follow the dataset's column order. The remaining 70.0 is the amount the
        // settle link later hands to the journal editor.
        page.dataset->appendRow({qint64(7), QStringLiteral("Y7"), QStringLiteral("货款"), QStringLiteral("李四公司"), 100.0,
                                 QString(), QStringLiteral("一期"), QStringLiteral("bob01"), QStringLiteral("鲍勃"),
                                 QStringLiteral("2001-01-05"), QStringLiteral("[]"), 30.0, 70.0,
                                 QStringLiteral("2001-03-01"), QString()});
    }
};

} // namespace

TEST_F(ReceivableWindowTest, SettleLinkOpensANewJournalEntryLinkedToTheRow)
{
    sysmain->rights = {QStringLiteral("5")};
    // A stale editjfid is set first, to show that the link overwrites it with the row's own id.
    editjfid = QStringLiteral("stale");
    TF_ysyf page;
    addRow(page);
    // The btn cell shows the link text because the row still has 70.00 outstanding.
    EXPECT_EQ(page.dataset->value(0, QStringLiteral("btn")).toString(), QStringLiteral("还款"));
    QString seenJfid, seenId, jcom, jleixing, jxiangmu;
    double amount = 0;
    bool journalEditor = false;
    // The runner stands in for the dialog's exec. It reads the globals and boxes while the editor
    // is open, then rejects, so nothing is saved.
    vemo::setModalRunner([&](QDialog *d) {
        auto *editor = qobject_cast<Tf_jzbadd *>(d);
        journalEditor = editor != nullptr;
        if (editor) {
            seenJfid = editjfid;
            seenId = editid;
            jcom = editor->box(QStringLiteral("jcom"))->text();
            jleixing = editor->box(QStringLiteral("jleixing"))->text();
            jxiangmu = editor->box(QStringLiteral("jxiangmu"))->text();
            amount = editor->amountBox()->value();
        }
        return int(QDialog::Rejected);
    });
    page.dbg_ysyfsrColumns1CellDataLinkClick(0);
    // The runner is cleared so that later dialogs in the process are shown normally.
    vemo::setModalRunner({});
    EXPECT_TRUE(journalEditor);
    EXPECT_EQ(seenJfid, QStringLiteral("Y7"));
    // An empty editid means the editor opens a new journal entry, not an edit, linked only through
    // editjfid.
    EXPECT_TRUE(seenId.isEmpty());
    EXPECT_EQ(jcom, QStringLiteral("李四公司"));
    EXPECT_EQ(jleixing, QStringLiteral("货款"));
    EXPECT_EQ(jxiangmu, QStringLiteral("一期"));
    EXPECT_EQ(amount, 70.0);
}

TEST_F(ReceivableWindowTest, TheSettledFilterTravelsWithTheAdvancedQueryAndItsPages)
{
    sysmain->rights = {QStringLiteral("3")};
    TF_ysyf page;
    auto huanqing = [&page]() {
        for (const QString &l : page.lastRequest())
            if (l.startsWith(QStringLiteral("huanqing=")))
                return l;
        return QStringLiteral("<none>");
    };
    page.openButton->setChecked(true);
    // Checking the open button sets FHuanqing at once, but the plain search still sends no filter.
    EXPECT_EQ(page.FHuanqing, QStringLiteral("1"));
    page.btn_searchClick();
    EXPECT_EQ(huanqing(), QStringLiteral("<none>"));
    page.btn_hightClick();
    EXPECT_EQ(huanqing(), QStringLiteral("huanqing=1"));
    // The buttons change nothing until the next advanced query.
    page.settledButton->setChecked(true);
    // The labels say page 1 of 3, so Next is allowed and asks for page 2.
    page.lab_now->setText(QStringLiteral("1"));
    page.lab_count->setText(QStringLiteral("3"));
    page.pageClick(PageButton::Next);
    EXPECT_TRUE(page.lastRequest().contains(QStringLiteral("page=2")));
    // Paging repeats the filter of the last advanced query, even though the settled button is
    // checked now.
    EXPECT_EQ(huanqing(), QStringLiteral("huanqing=1"));
    page.btn_hightClick();
    EXPECT_EQ(huanqing(), QStringLiteral("huanqing=2"));
    // After a plain search, paging carries no filter either.
    page.btn_searchClick();
    page.pageClick(PageButton::Next);
    EXPECT_EQ(huanqing(), QStringLiteral("<none>"));
}

// The title depends on both fs2z and editid. A non-empty editid also makes the yid box read-only.
TEST_F(ReceivableWindowTest, EditorNumbersBeginWithYAndEditingKeepsTheNumber)
{
    const struct {
        const char *fs2z;
        const char *editid;
        const char *title;
        bool readOnly;
    } cases[] = {
        {"sr", "", "应收款记账", false},
        {"zc", "", "应付款记账", false},
        {"sr", "9", "修改应收记账", true},
        {"zc", "9", "修改应付记账", true},
    };
    for (const auto &c : cases) {
        fs2z = QString::fromLatin1(c.fs2z);
        editid = QString::fromLatin1(c.editid);
        Tf_ysyfadd editor;
        EXPECT_EQ(editor.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(editor.box(QStringLiteral("yid"))->isReadOnly(), c.readOnly) << c.fs2z << c.editid;
        ASSERT_TRUE(editor.label(QStringLiteral("pic1")));
        EXPECT_EQ(editor.label(QStringLiteral("pic1"))->text(), QStringLiteral("图片："));
        EXPECT_EQ(editor.label(QStringLiteral("pic1"))->parentWidget(), editor.pnl_2);
        // Only new entries are checked for the generated number, because an edit keeps the number
        // it already has.
        if (!c.readOnly) {
            EXPECT_TRUE(editor.box(QStringLiteral("yid"))->text().startsWith(u'Y'));
        }
    }
    // editid is set outside the fixture, so it is cleared here to keep the last case's value out
    // of later tests.
    editid.clear();
}
