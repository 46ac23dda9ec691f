/*
 * Tests the ysyf record service: its list, insert, update and delete methods, and how journal
 * entries whose jfid names a record settle it. The fixture wraps one LedgerService and acts as
 * ls.admin. It reads the list and picks items by yid, and it adds settling journal entries with
 * jfid and jmoney filled in. The tests check that ysfmoney (paid) and yyumoney (outstanding)
 * follow the settling entries, and that an entry settles only a record of its own book, side and
 * account. They also cover the lock on settled records, unique numbers within a book, the list's
 * filters, paging and conditions, and the input checks with their exact messages.
 */
#include "ledgertest.h"

using namespace vemo::test;

namespace {

// Method name of the record list. item() and list() call it, and so do most assertions on
// ysfmoney, yyumoney and xsum.
const QString kList = QStringLiteral("Wysyflist.getListpage");

class Ysyf : public ::testing::Test {
protected:
    // Each test needs a working service and database, so SetUp stops at once if the fixture failed
    // to start.
    void SetUp() override { ASSERT_TRUE(ls.ok()); }

    // Calls the list as the admin. The map entries replace defaults in LedgerService::listFields,
    // so an empty map lists with the default fields.
    Json list(const std::map<QString, QString> &changes = {})
    {
        return ls.call(ls.admin, kList, LedgerService::listFields(changes));
    }

    // The one item of the list whose "yid" is given.
    Json item(const std::string &yid, const QString &fs2z = QStringLiteral("sr"))
    {
        // The list is asked for one fs2z side only ("sr" by default), so looking up a payable
        // needs "zc".
        const Json j = list({{QStringLiteral("fs2z"), fs2z}});
        // Walks only the items the list returned. A record that falls outside the default paging
        // or filters is not found here.
        for (const Json &it : j["data"]["items"])
            if (it["yid"] == yid)
                return it;
        // No item with that yid gives an empty Json, so field comparisons on it fail rather than
        // throw.
        return Json();
    }

    // A settling journal entry as the journal editor sends it.
    std::int64_t settle(const QString &yid, const QString &money, const std::map<QString, QString> &more = {})
    {
        // Extra fields come first and jfid and jmoney are set afterwards, so a caller's "more" map
        // cannot override them.
        std::map<QString, QString> f = more;
        f[QStringLiteral("jfid")] = yid;
        f[QStringLiteral("jmoney")] = money;
        // Returns the new entry's id, or 0 when the service refused it. The tests rely on 0 to see
        // refusals.
        return ls.addEntry(ls.admin, f);
    }

    // One service per test, so records, entries and books never leak between tests.
    LedgerService ls;
};

TEST_F(Ysyf, PaidAndOutstandingFollowTheSettlingEntries)
{
    // The record must exist before any entry names it in jfid, or the settling entries would be
    // refused.
    ASSERT_NE(ls.addRecord(ls.admin, {{QStringLiteral("yid"), QStringLiteral("Y1")}}), 0);
    const std::int64_t first = settle(QStringLiteral("Y1"), QStringLiteral("30.00"));
    const std::int64_t second = settle(QStringLiteral("Y1"), QStringLiteral("20.50"));
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);

    Json it = item("Y1");
    EXPECT_EQ(it["ymoney"], 100.0);
    EXPECT_EQ(it["ysfmoney"], 50.5);
    EXPECT_EQ(it["yyumoney"], 49.5);
    // xsum is a string with two decimals and sums yyumoney over the listed records: here only Y1,
    // so "49.50".
    EXPECT_EQ(list()["data"]["xsum"], "49.50");

    // Change one settling entry, with a false amount change beside it.
    const Json changed = ls.call(ls.admin, QStringLiteral("wjzblist.jzbupdate"),
                                 LedgerService::entryFields({{QStringLiteral("id"), QString::number(first)},
                                                             {QStringLiteral("jfid"), QStringLiteral("Y1")},
                                                             {QStringLiteral("jmoney"), QStringLiteral("40.00")},
                                                             {QStringLiteral("jxmoney"), QStringLiteral("-999.00")}}));
    // The update changes the first entry from 30.00 to 40.00, so paid becomes 40 + 20.50 = 60.5
    // and outstanding 39.5. The sent jxmoney of -999.00 must not show up in either figure.
    ASSERT_TRUE(succeeded(changed)) << changed.dump();
    it = item("Y1");
    EXPECT_EQ(it["ysfmoney"], 60.5);
    EXPECT_EQ(it["yyumoney"], 39.5);

    // Delete the other, sending a false amount.
    const Json gone = ls.call(ls.admin, QStringLiteral("Wjzblist.jzbdelete"),
                              {QStringLiteral("id=") + QString::number(second), QStringLiteral("jmoney=5000")});
    // Deleting the 20.50 entry leaves paid 40 and outstanding 60. The jmoney=5000 sent with the
    // delete is ignored, because the amount comes from the stored entry.
    ASSERT_TRUE(succeeded(gone)) << gone.dump();
    it = item("Y1");
    EXPECT_EQ(it["ysfmoney"], 40.0);
    EXPECT_EQ(it["yyumoney"], 60.0);
    // The total follows the same change: 100 - 40 = 60, shown as "60.00".
    EXPECT_EQ(list()["data"]["xsum"], "60.00");
}

TEST_F(Ysyf, PayablesAreSettledByExpensesAndShownUnsigned)
{
    ASSERT_NE(ls.addRecord(ls.admin, {{QStringLiteral("yid"), QStringLiteral("Y2")},
                                      {QStringLiteral("fs2z"), QStringLiteral("zc")},
                                      {QStringLiteral("ymoney"), QStringLiteral("50.00")}}),
              0);
    // The journal editor negates an expense.
    ASSERT_NE(settle(QStringLiteral("Y2"), QStringLiteral("-12.25"), {{QStringLiteral("fs2z"), QStringLiteral("zc")}}), 0);
    // A payable is found only when the list is asked for the "zc" side.
    const Json it = item("Y2", QStringLiteral("zc"));
    EXPECT_EQ(it["ymoney"], 50.0);
    EXPECT_EQ(it["ysfmoney"], 12.25);
    EXPECT_EQ(it["yyumoney"], 37.75);
    // A receivable of the same book is not touched, and an income entry
    // cannot settle a payable.
    EXPECT_EQ(settle(QStringLiteral("Y2"), QStringLiteral("1.00")), 0);
}

// Covers book, side, number and account. Each case sends a -1.00 entry with the given fjzb and
// fs2z, and only a record of that book and side in the caller's account may be settled.
TEST_F(Ysyf, AnEntrySettlesOnlyARecordOfItsOwnBookAndSide)
{
    // boss02 is the admin of a second account. A request under its token must not reach boss01's
    // records.
    ASSERT_TRUE(ls.service.createAdmin(QStringLiteral("boss02"), QStringLiteral("secret-98")));
    ls.addBook(QStringLiteral("book2"), {});
    // Y3 is stored directly in book2 and Y4 in "sys" as a payable, both this month with amount
    // 10000 and maker boss01.
    ls.storeRecord("Y3", LedgerService::thisMonthDay().toStdString(), 10000, "boss01", "book2");
    ls.storeRecord("Y4", LedgerService::thisMonthDay().toStdString(), 10000, "boss01", "sys", "zc");
    const QString outsider = ls.login(QStringLiteral("boss02"), QStringLiteral("secret-98"));
    const struct {
        const char *yid;
        const char *book;
        const char *fs2z;
        bool asOutsider;
        bool settles;
    } cases[] = {
        {"Y3", "book2", "sr", false, true},
        {"Y3", "sys", "sr", false, false},   // the record's number, another book
        {"Y4", "sys", "sr", false, false},   // a payable, an income entry
        {"Y4", "sys", "zc", false, true},
        {"NOSUCH", "sys", "sr", false, false},
        {"Y3", "sys", "sr", true, false},    // another account
    };
    // A refused case must come back unsuccessful and, for boss01's own token, with the service's
    // not-found message. The outsider's reply message is not checked.
    for (const auto &c : cases) {
        // Labels each failure with its case, since every case runs in one test.
        SCOPED_TRACE(std::string(c.yid) + " " + c.book + " " + c.fs2z + (c.asOutsider ? " outsider" : ""));
        const QStringList fields = LedgerService::entryFields({{QStringLiteral("jfid"), QString::fromLatin1(c.yid)},
                                                               {QStringLiteral("fjzb"), QString::fromLatin1(c.book)},
                                                               {QStringLiteral("fs2z"), QString::fromLatin1(c.fs2z)},
                                                               {QStringLiteral("jmoney"), QStringLiteral("-1.00")}});
        const Json j = ls.call(c.asOutsider ? outsider : ls.admin, QStringLiteral("wjzblist.jzbinsert"), fields);
        EXPECT_EQ(succeeded(j), c.settles) << j.dump();
        if (!c.settles && !c.asOutsider) {
            EXPECT_EQ(j["data"]["msg"], "要还款的应收应付记录不存在，或不属于当前账套");
        }
    }
    // An entry's change may not point it at a record of another book either.
    const std::int64_t plain = ls.addEntry(ls.admin);
    // A plain entry with no jfid is updated to name Y3, which lies in book2. The update is checked
    // against the same book rule as an insert and answered with code 400.
    const Json moved = ls.call(ls.admin, QStringLiteral("wjzblist.jzbupdate"),
                               LedgerService::entryFields({{QStringLiteral("id"), QString::number(plain)},
                                                           {QStringLiteral("jfid"), QStringLiteral("Y3")}}));
    EXPECT_EQ(moved["data"]["code"], 400);
}

// After a settling entry exists, the record's delete and its change of yid are both refused. The
// list must then be identical, so neither refusal changed anything.
TEST_F(Ysyf, SettledRecordsKeepTheirNumberAndCannotBeDeleted)
{
    const std::int64_t id = ls.addRecord(ls.admin, {{QStringLiteral("yid"), QStringLiteral("Y5")}});
    ASSERT_NE(id, 0);
    ASSERT_NE(settle(QStringLiteral("Y5"), QStringLiteral("30.00")), 0);
    const Json before = list();

    const Json del = ls.call(ls.admin, QStringLiteral("Wysyflist.jzbdelete"),
                             {QStringLiteral("id=") + QString::number(id), QStringLiteral("yid=Y5")});
    EXPECT_EQ(del["data"]["code"], 400);
    EXPECT_EQ(del["data"]["msg"], "该记录已有还款记账，不能删除，请先删除它的还款记账");
    const Json renumber = ls.call(ls.admin, QStringLiteral("wysyflist.jzbupdate"),
                                  LedgerService::recordFields({{QStringLiteral("id"), QString::number(id)},
                                                               {QStringLiteral("yid"), QStringLiteral("Y6")}}));
    EXPECT_EQ(renumber["data"]["msg"], "该记录已有还款记账，不能修改单号");
    // Comparing the whole data object also checks that xsum and paging are unchanged.
    EXPECT_EQ(list()["data"], before["data"]);

    // Other fields may still change, and the amount is read as sent.
    const Json edit = ls.call(ls.admin, QStringLiteral("wysyflist.jzbupdate"),
                              LedgerService::recordFields({{QStringLiteral("id"), QString::number(id)},
                                                           {QStringLiteral("yid"), QStringLiteral("Y5")},
                                                           {QStringLiteral("ymoney"), QStringLiteral("80.00")}}));
    // The same yid with a new ymoney is allowed. With 30.00 paid, outstanding becomes 80 - 30 =
    // 50.
    ASSERT_TRUE(succeeded(edit)) << edit.dump();
    EXPECT_EQ(item("Y5")["yyumoney"], 50.0);

    // Once the settling entries are gone, the record may go.
    auto db = ls.database();
    // Removes the settling entries directly in SQL, outside the service's own rules, so that only
    // the record delete is under test.
    db.prepare("DELETE FROM journal WHERE jfid = 'Y5'").run();
    const Json del2 = ls.call(ls.admin, QStringLiteral("Wysyflist.jzbdelete"), {QStringLiteral("id=") + QString::number(id)});
    EXPECT_TRUE(succeeded(del2)) << del2.dump();
    // A successful delete answers with the literal "delok".
    EXPECT_EQ(del2["data"]["msg"], "delok");
    EXPECT_TRUE(list()["data"]["items"].empty());
}

// A yid may appear once per book whatever its fs2z side, and it may be reused in another book.
TEST_F(Ysyf, NumbersAreUniqueWithinABook)
{
    ls.addBook(QStringLiteral("book2"), {});
    ASSERT_NE(ls.addRecord(ls.admin, {{QStringLiteral("yid"), QStringLiteral("Y7")}}), 0);
    const std::int64_t other = ls.addRecord(ls.admin, {{QStringLiteral("yid"), QStringLiteral("Y8")}});
    ASSERT_NE(other, 0);
    // Y7 already exists as "sr", and inserting it again as "zc" in the same book is refused with
    // the duplicate message.
    const Json dup = ls.call(ls.admin, QStringLiteral("wysyflist.jzbinsert"),
                             LedgerService::recordFields({{QStringLiteral("yid"), QStringLiteral("Y7")},
                                                          {QStringLiteral("fs2z"), QStringLiteral("zc")}}));
    EXPECT_EQ(dup["data"]["msg"], "该单号在当前账套中已存在，请换一个单号");
    // Renaming Y8 to Y7 is refused with code 400, just as the insert was.
    const Json rename = ls.call(ls.admin, QStringLiteral("wysyflist.jzbupdate"),
                                LedgerService::recordFields({{QStringLiteral("id"), QString::number(other)},
                                                             {QStringLiteral("yid"), QStringLiteral("Y7")}}));
    EXPECT_EQ(rename["data"]["code"], 400);
    EXPECT_NE(ls.addRecord(ls.admin, {{QStringLiteral("yid"), QStringLiteral("Y7")}, {QStringLiteral("fjzb"), QStringLiteral("book2")}}), 0);
}

// Covers the huanqing filter. It must act in the query itself, so that paging counts and xsum see
// only the filtered records.
TEST_F(Ysyf, TheSettledFilterIsPartOfTheQuery)
{
    // Five open records, three settled, one overpaid (outstanding negative).
    for (int i = 0; i < 9; ++i) {
        // Records Y10 to Y18 each have ymoney 10.00. i = 0 to 4 stay open, i = 5 to 7 are settled
        // exactly, and i = 8 is paid 10.01, giving outstanding -0.01.
        const QString yid = QStringLiteral("Y%1").arg(10 + i);
        ASSERT_NE(ls.addRecord(ls.admin, {{QStringLiteral("yid"), yid}, {QStringLiteral("ymoney"), QStringLiteral("10.00")}}), 0);
        if (i >= 5 && i < 8) {
            ASSERT_NE(settle(yid, QStringLiteral("10.00")), 0);
        }
        if (i == 8) {
            ASSERT_NE(settle(yid, QStringLiteral("10.01")), 0);
        }
    }
    // total is compared as the page count: 6 items at 4 per page give "2". xsum covers every
    // record the filter matches, not just the page, so the unfiltered 5 × 10 - 0.01 = 49.99 stays
    // the same on page 2.
    const struct {
        const char *huanqing;
        const char *perpage;
        const char *page;
        const char *total;
        size_t items;
        const char *xsum;
    } cases[] = {
        {"<absent>", "20", "1", "1", 9, "49.99"},
        {"0", "20", "1", "1", 9, "49.99"},
        {"1", "20", "1", "1", 6, "49.99"},
        {"2", "20", "1", "1", 3, "0.00"},
        {"1", "4", "2", "2", 2, "49.99"},
        {"2", "2", "2", "2", 1, "0.00"},
    };
    // The "<absent>" row expects the same as "0": all nine records, 49.99.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.huanqing) + " page " + c.page);
        const Json j = list({{QStringLiteral("huanqing"), QString::fromLatin1(c.huanqing)},
                             {QStringLiteral("perpage"), QString::fromLatin1(c.perpage)},
                             {QStringLiteral("page"), QString::fromLatin1(c.page)}});
        ASSERT_TRUE(succeeded(j)) << j.dump();
        EXPECT_EQ(j["data"]["total"], c.total);
        EXPECT_EQ(j["data"]["items"].size(), c.items);
        EXPECT_EQ(j["data"]["xsum"], c.xsum);
        // With "1" no listed item may have zero outstanding, so the overpaid Y18 at -0.01 counts
        // as open. With "2" every item must be at exactly zero.
        for (const Json &it : j["data"]["items"]) {
            if (std::string(c.huanqing) == "2") {
                EXPECT_EQ(it["yyumoney"], 0.0);
            }
            if (std::string(c.huanqing) == "1") {
                EXPECT_NE(it["yyumoney"], 0.0);
            }
        }
    }
    // Any huanqing other than "0", "1" or "2" is refused with 400, including text shaped like an
    // SQL condition.
    for (const char *bad : {"3", "1 OR 1=1", "-1"}) {
        const Json j = list({{QStringLiteral("huanqing"), QString::fromLatin1(bad)}});
        EXPECT_EQ(j["data"]["code"], 400) << bad;
    }
}

// Y20 is dated this month and Y21 in another month. Each list item must carry exactly the members
// checked below, in that order.
TEST_F(Ysyf, ListItemsKeyWordsAndConditions)
{
    ls.addRecord(ls.admin, {{QStringLiteral("yid"), QStringLiteral("Y20")},
                            {QStringLiteral("ycom"), QStringLiteral("王五")},
                            {QStringLiteral("ypeople"), QStringLiteral("小赵")},
                            {QStringLiteral("yother1"), QStringLiteral("50%定金")}});
    ls.addRecord(ls.admin, {{QStringLiteral("yid"), QStringLiteral("Y21")},
                            {QStringLiteral("ydate"), LedgerService::otherMonthDay()},
                            {QStringLiteral("ycom"), QStringLiteral("赵六")}});
    // With xsort "1", Y21, which is in another month, comes first.
    const Json j = list({{QStringLiteral("xsort"), QStringLiteral("1")}});
    ASSERT_EQ(j["data"]["items"].size(), 2u);
    const Json &first = j["data"]["items"][0];
    EXPECT_EQ(first["yid"], "Y21");
    std::vector<std::string> members;
    // Collects the keys in their stored order, so the comparison checks order as well as names.
    for (auto it = first.begin(); it != first.end(); ++it)
        members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string>{"id", "yid", "yleixing", "ycom", "ymoney", "yother1", "yxiangmu",
                                                  "fuser", "fname", "ydate", "ypicjson", "ysfmoney", "yyumoney",
                                                  "ylastdate", "ypeople"}));
    // fname must be the same for both records and must differ from that literal, so it does not
    // come from text the client supplied.
    EXPECT_EQ(first["fname"], j["data"]["items"][1]["fname"]);
    EXPECT_NE(first["fname"], "客户端写的名字");

    // xlike "赵" matches Y20's ypeople and Y21's ycom. "%" matches only Y20, whose yother1 holds a
    // literal percent sign, so it is not a wildcard. Two xkey conditions that exclude one record
    // each return nothing, so the conditions combine with AND. sdate of this month keeps only Y20.
    const struct {
        std::map<QString, QString> fields;
        std::vector<std::string> yids;
    } cases[] = {
        {{{QStringLiteral("xlike"), QStringLiteral("赵")}}, {"Y20", "Y21"}},
        {{{QStringLiteral("xlike"), QStringLiteral("%")}}, {"Y20"}},
        {{{QStringLiteral("xkey1"), QStringLiteral("ypeople=!*小赵")}}, {"Y20"}},
        {{{QStringLiteral("xkey1"), QStringLiteral("ycom<>!*王五")}, {QStringLiteral("xkey2"), QStringLiteral("ycom<>!*赵六")}}, {}},
        {{{QStringLiteral("sdate"), LedgerService::thisMonthDay()}}, {"Y20"}},
    };
    // Item order must also match each case's expected yids.
    for (const auto &c : cases) {
        const Json r = list(c.fields);
        std::vector<std::string> yids;
        for (const Json &it : r["data"]["items"])
            yids.push_back(it["yid"]);
        EXPECT_EQ(yids, c.yids) << r.dump();
    }
    // Keys of the journal are not keys here.
    EXPECT_EQ(list({{QStringLiteral("xkey1"), QStringLiteral("jbank=!*现金")}})["data"]["code"], 400);
}

// Each case changes one field of the default record fields and must be refused by insert with code
// 400 and the exact message. Blank or whitespace-only text counts as empty, 2025-02-30 is not a
// real date, and amounts are limited to 999999999.99 and two decimals.
TEST_F(Ysyf, TheServiceChecksWhatTheEditorChecks)
{
    const struct {
        std::map<QString, QString> changes;
        const char *msg;
    } cases[] = {
        {{{QStringLiteral("ydate"), QString()}}, "请选择日期"},
        {{{QStringLiteral("ylastdate"), QStringLiteral(" ")}}, "请选择日期"},
        {{{QStringLiteral("ylastdate"), QStringLiteral("2025-02-30")}}, "日期格式不正确，应为yyyy-mm-dd"},
        {{{QStringLiteral("ycom"), QStringLiteral("  ")}}, "请输入或选择【单位/人员】"},
        {{{QStringLiteral("ymoney"), QString()}}, "请输入金额"},
        {{{QStringLiteral("ymoney"), QStringLiteral("1000000000.00")}}, "金额不能超过999999999.99"},
        {{{QStringLiteral("ymoney"), QStringLiteral("1.005")}}, "金额格式不正确，最多两位小数"},
        {{{QStringLiteral("yid"), QString()}}, "请输入单号"},
        {{{QStringLiteral("yother1"), QString(201, QChar(0x5907))}}, "【备注】最多200个字"},
        {{{QStringLiteral("fs2z"), QStringLiteral("ysyf")}}, "应收应付类型不正确"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msg);
        // Each case is a separate insert, so any refusal leaves the table empty. The list after
        // the loop holds only the record added after it.
        const Json j = ls.call(ls.admin, QStringLiteral("wysyflist.jzbinsert"), LedgerService::recordFields(c.changes));
        EXPECT_EQ(j["data"]["code"], 400);
        EXPECT_EQ(j["data"]["msg"], c.msg);
    }
    // An empty category passes.
    EXPECT_NE(ls.addRecord(ls.admin, {{QStringLiteral("yleixing"), QString()}}), 0);
    // Exactly one item proves that none of the refused inserts stored a row.
    EXPECT_EQ(list()["data"]["items"].size(), 1u);
}

} // namespace
