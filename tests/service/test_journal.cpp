/*
 * Tests the journal calls (insert, update, delete and the paged list) against a running ledger
 * service. The Journal fixture starts one LedgerService per test and lists with
 * LedgerService::listFields, applying the given changes on top of its default fields. Inserts go
 * through addEntry or entryFields, and a few rows are written straight into the database with
 * storeEntry or storeRecord. Checks cover stored amounts in whole cents, which fields an update
 * may change, input limits, paging, sort order, filters, and the exact reply layout. Refusals come
 * back with ret 200 and the code and message in data.
 */
#include "ledgertest.h"

using namespace vemo::test;

namespace {

class Journal : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ls.ok()) << ls.service.lastOutput().toStdString(); }

    // Changes replace or add fields in the default list request, and an empty token means the
    // admin's.
    Json list(const std::map<QString, QString> &changes = {}, const QString &token = {}) const
    {
        return ls.call(token.isEmpty() ? ls.admin : token, QStringLiteral("Wjzblist.getListpage"),
                       LedgerService::listFields(changes));
    }

    // Collects item ids in reply order, so sort order is part of any comparison.
    static std::vector<std::int64_t> ids(const Json &reply)
    {
        std::vector<std::int64_t> out;
        for (const Json &item : reply["data"]["items"])
            out.push_back(item["id"].get<std::int64_t>());
        return out;
    }

    LedgerService ls;
};

TEST_F(Journal, InsertedEntryComesBackWithEveryMemberAndTheMakerFromTheToken)
{
    // The entry settles a payable: right "5".
    const QString clerk = ls.addSubUser(QStringLiteral("clerk01"), QStringLiteral("0,1,5"));
    // A zc record in the same book and month, owned by boss01, for the entry's jfid to point at.
    ls.storeRecord("Y250314093015123", LedgerService::thisMonthDay().toStdString(), 5000, "boss01", "sys", "zc");
    // The insert is made with the clerk's token while fuser names boss01 and jxmoney says 999. The
    // checks below show that neither is stored: the maker comes from the token and the amount from
    // jmoney.
    const std::int64_t id = ls.addEntry(clerk, {{QStringLiteral("jmoney"), QStringLiteral("-12.50")},
                                                {QStringLiteral("fs2z"), QStringLiteral("zc")},
                                                {QStringLiteral("jxmoney"), QStringLiteral("999")},
                                                {QStringLiteral("fuser"), QStringLiteral("boss01")},
                                                {QStringLiteral("jother2"), QStringLiteral("备注 \"引号\" \\ 反斜杠")},
                                                {QStringLiteral("jfid"), QStringLiteral("Y250314093015123")}});
    ASSERT_GT(id, 0);
    const Json j = list({{QStringLiteral("fs2z"), QStringLiteral("zc")}}, clerk);
    ASSERT_TRUE(succeeded(j)) << j.dump();
    const Json &d = j["data"];
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it)
        keys.push_back(it.key());
    // The order of the keys in data is checked as well as their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "msg", "page", "total", "xsum", "items"}));
    EXPECT_EQ(d["page"], "1");
    EXPECT_EQ(d["total"], "1");
    // xsum is a string with two decimals, while each item's jmoney is a number, hence -12.5 below.
    EXPECT_EQ(d["xsum"], "-12.50");
    ASSERT_EQ(d["items"].size(), 1u);
    const Json &item = d["items"][0];
    std::vector<std::string> members;
    for (auto it = item.begin(); it != item.end(); ++it)
        members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string>{"id", "jid", "jleixing", "jmark", "jcom", "jmoney", "jother1",
                                                 "jother2", "jbank", "fuser", "fname", "jdate", "jxiangmu",
                                                 "jpicjson", "jfid"}));
    EXPECT_EQ(item["id"], id);
    EXPECT_EQ(item["jmoney"], -12.5);
    // fuser and fname are those of the clerk whose token made the entry, not the boss01 that was
    // sent.
    EXPECT_EQ(item["fuser"], "clerk01");
    EXPECT_EQ(item["fname"], "clerk01的名字");
    EXPECT_EQ(item["jmark"], "");
    EXPECT_EQ(item["jother2"], "备注 \"引号\" \\ 反斜杠");
    EXPECT_EQ(item["jfid"], "Y250314093015123");
    EXPECT_EQ(item["jdate"], LedgerService::thisMonthDay().toStdString());
    // The other direction holds nothing.
    EXPECT_TRUE(list({}, clerk)["data"]["items"].empty());
}

TEST_F(Journal, AmountsAreWholeCentsAndNeverTakenFromTheDeltas)
{
    // Each amount is read back from the journal table as an integer number of cents: 999999999.99
    // is stored as 99999999999, "-0.00" as 0 and "0.1" as 10.
    const struct {
        const char *sent;
        std::int64_t cents;
    } amounts[] = {
        {"12.50", 1250}, {"-12.50", -1250}, {"0.00", 0}, {"-0.00", 0}, {"35", 3500}, {"0.1", 10},
        {"999999999.99", 99999999999}, {"-999999999.99", -99999999999}, {"0.07", 7},
    };
    for (const auto &a : amounts) {
        SCOPED_TRACE(a.sent);
        // addEntry is given only jmoney, so every other field keeps the value addEntry fills in.
        const std::int64_t id = ls.addEntry(ls.admin, {{QStringLiteral("jmoney"), QString::fromLatin1(a.sent)}});
        ASSERT_GT(id, 0);
        auto db = ls.database();
        auto st = db.prepare("SELECT jmoney FROM journal WHERE id = ?1");
        st.bind(1, id);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.intAt(0), a.cents);
    }
    const struct {
        const char *sent;
        const char *msg;
    } refused[] = {
        {"", "请输入金额"},
        {"  ", "请输入金额"},
        {"1000000000.00", "金额不能超过999999999.99"},
        {"-1000000000", "金额不能超过999999999.99"},
        {"12.505", "金额格式不正确，最多两位小数"},
        {"1,000.00", "金额格式不正确，最多两位小数"},
        {"1e3", "金额格式不正确，最多两位小数"},
        {"十二", "金额格式不正确，最多两位小数"},
        {"12.", "金额格式不正确，最多两位小数"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.sent);
        const Json j = ls.call(ls.admin, QStringLiteral("wjzblist.jzbinsert"),
                               LedgerService::entryFields({{QStringLiteral("jmoney"), QString::fromUtf8(r.sent)}}));
        // The call itself succeeds; the refusal is the 400 inside data, and the message tells
        // which rule failed.
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], 400);
        EXPECT_EQ(j["data"]["msg"], r.msg);
    }

    // An update stores the amount sent, whatever "jxmoney" says; a delete
    // ignores "jmoney".
    const std::int64_t id = ls.addEntry(ls.admin, {{QStringLiteral("jmoney"), QStringLiteral("100.00")}});
    // jxmoney of 5000.00 is sent along with jmoney 80.00; the listing that follows finds the row
    // at 80.
    Json j = ls.call(ls.admin, QStringLiteral("wjzblist.jzbupdate"),
                     LedgerService::entryFields({{QStringLiteral("id"), QString::number(id)},
                                                 {QStringLiteral("jmoney"), QStringLiteral("80.00")},
                                                 {QStringLiteral("jxmoney"), QStringLiteral("5000.00")}}));
    ASSERT_TRUE(succeeded(j)) << j.dump();
    EXPECT_EQ(j["data"]["msg"], "editok");
    // The jmoney=!*80 condition matches exactly one row, the updated one.
    const Json listed = list({{QStringLiteral("xkey1"), QStringLiteral("jmoney=!*80")}});
    ASSERT_EQ(ids(listed), std::vector<std::int64_t>{id});
    // jmoney of -1 is sent with the delete, yet the row at 80 is gone afterwards.
    j = ls.call(ls.admin, QStringLiteral("Wjzblist.jzbdelete"),
                {QStringLiteral("id=") + QString::number(id), QStringLiteral("jfid="), QStringLiteral("jmoney=-1")});
    ASSERT_TRUE(succeeded(j));
    EXPECT_EQ(j["data"]["msg"], "delok");
    EXPECT_TRUE(list({{QStringLiteral("xkey1"), QStringLiteral("jmoney=!*80")}})["data"]["items"].empty());
}

TEST_F(Journal, UpdateKeepsTheMakerBookAndDirection)
{
    const QString clerk = ls.addSubUser(QStringLiteral("clerk01"), QStringLiteral("0,1"));
    const std::int64_t id = ls.addEntry(clerk);
    ASSERT_GT(id, 0);
    // The admin updates an entry the clerk made; the listing shows the new jleixing while fuser
    // and fname still name the clerk.
    const Json j = ls.call(ls.admin, QStringLiteral("wjzblist.jzbupdate"),
                           LedgerService::entryFields({{QStringLiteral("id"), QString::number(id)},
                                                       {QStringLiteral("jleixing"), QStringLiteral("其他收入")},
                                                       {QStringLiteral("jfid"), QStringLiteral("<absent>")}}));
    ASSERT_TRUE(succeeded(j)) << j.dump();
    const Json item = list()["data"]["items"][0];
    EXPECT_EQ(item["jleixing"], "其他收入");
    EXPECT_EQ(item["fuser"], "clerk01");
    EXPECT_EQ(item["fname"], "clerk01的名字");

    // An update may not switch the entry to the other direction, name a direction that does not
    // exist, or move it to another book; each is refused with its own message.
    const struct {
        const char *field, *value, *msg;
    } refused[] = {
        {"fs2z", "zc", "记账类型与原记账不符"},
        {"fs2z", "srzc", "记账类型不正确"},
        {"fjzb", "book2", "该记账不属于当前账套"},
    };
    ls.addBook(QStringLiteral("book2"), {});
    for (const auto &r : refused) {
        SCOPED_TRACE(r.field + std::string("=") + r.value);
        const Json k = ls.call(ls.admin, QStringLiteral("wjzblist.jzbupdate"),
                               LedgerService::entryFields({{QStringLiteral("id"), QString::number(id)},
                                                           {QString::fromLatin1(r.field), QString::fromLatin1(r.value)}}));
        EXPECT_NE(k["data"]["code"], 200);
        EXPECT_EQ(k["data"]["msg"], r.msg);
    }
}

TEST_F(Journal, RequiredBoxesDatesAndLengthsAreCheckedAgain)
{
    // Each case breaks one field of an otherwise good insert. The dates include 2025-02-30, a day
    // that does not exist, and 2025-2-3, which lacks the zero padding.
    const struct {
        const char *field;
        QString value;
        const char *msg;
    } cases[] = {
        {"jdate", QString(), "请选择日期"},
        {"jdate", QStringLiteral("2025-02-30"), "日期格式不正确，应为yyyy-mm-dd"},
        {"jdate", QStringLiteral("2025-2-3"), "日期格式不正确，应为yyyy-mm-dd"},
        {"jdate", QStringLiteral("<absent>"), "请选择日期"},
        {"jleixing", QStringLiteral("  "), "请输入或选择【科目】名"},
        {"jbank", QString(), "请输入或选择【账户】名"},
        {"fs2z", QStringLiteral("ysyf"), "记账类型不正确"},
        {"jid", QString(81, u'号'), "【单号】最多80个字"},
        // Lengths count UTF-16 units, as the client's boxes do: 41 characters, 81 units.
        {"jid", QStringLiteral("😀").repeated(40) + u'号', "【单号】最多80个字"},
        {"jother2", QString(201, u'注'), "【备注】最多200个字"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field + (": " + c.value.left(12).toStdString()));
        const Json j = ls.call(ls.admin, QStringLiteral("wjzblist.jzbinsert"),
                               LedgerService::entryFields({{QString::fromLatin1(c.field), c.value}}));
        EXPECT_EQ(j["data"]["code"], 400);
        EXPECT_EQ(j["data"]["msg"], c.msg);
    }
    // None of the refused inserts left a row behind.
    EXPECT_TRUE(list()["data"]["items"].empty());
    // At the limits they are kept whole.
    ASSERT_GT(ls.addEntry(ls.admin, {{QStringLiteral("jid"), QString(80, u'号')},
                                     {QStringLiteral("jother2"), QString(200, u'注')}}), 0);
    const Json item = list()["data"]["items"][0];
    EXPECT_EQ(item["jid"], QString(80, u'号').toStdString());
    EXPECT_EQ(item["jother2"], QString(200, u'注').toStdString());
    // 40 emoji are 80 UTF-16 units, exactly the limit, so they are accepted while the case with
    // one more character was refused.
    ASSERT_GT(ls.addEntry(ls.admin, {{QStringLiteral("jid"), QStringLiteral("😀").repeated(40)}}), 0);
}

TEST_F(Journal, AnEntryWithEveryBoxFullOfChineseTextSaves)
{
    // About 11 KB on the wire: over the HTTP library's 8 KiB default.
    std::map<QString, QString> full = {{QStringLiteral("jid"), QString(80, u'单')}};
    for (const char *name : {"jleixing", "jbank", "jcom", "jxiangmu", "jmark", "jother1"})
        full[QString::fromLatin1(name)] = QString(150, u'汉');
    full[QStringLiteral("jother2")] = QString(200, u'备');
    // The request is built by hand, with entryFields, the s, token and t fields, signing and form
    // encoding, so its size can be checked before it is posted raw.
    QStringList lines = LedgerService::entryFields(full);
    lines << QStringLiteral("s=wjzblist.jzbinsert") << QStringLiteral("token=") + ls.admin
          << QStringLiteral("t=") + nowT();
    const QByteArray body = encodeForm(signFields(lines));
    // 1180 Chinese characters at 3 UTF-8 bytes each, percent-encoded to 9 bytes each, come to
    // about 10600 bytes before the other fields.
    ASSERT_GT(body.size(), 10000);
    const Json j = parse(ls.service.postRaw(body).body);
    ASSERT_TRUE(succeeded(j)) << j.dump();
    EXPECT_EQ(list()["data"]["items"][0]["jother2"], QString(200, u'备').toStdString());
}

TEST_F(Journal, PagingClampsAndServesTheLastPage)
{
    for (int i = 0; i < 45; ++i)
        ls.storeEntry("2025-03-" + QString::number(1 + i % 9).rightJustified(2, u'0').toStdString(), 100 + i, "boss01");
    // 45 rows at 20 a page make 3 pages, the last with 5 rows. A page past the end, even a
    // 20-digit one, serves the last page and says so. Page 0, -2 or text serves page 1. At 9 a
    // page there are 5 full pages. A perpage of 0 or -5 serves 1 row a page, so 45 pages, and text
    // falls back to 20. At 500 or 100 a page all 45 rows fit on one page.
    const struct {
        const char *page, *perpage;
        const char *served, *total;
        size_t rows;
        const char *msg;
    } cases[] = {
        {"1", "20", "1", "3", 20, "ok"},
        {"3", "20", "3", "3", 5, "ok"},
        {"4", "20", "3", "3", 5, "已是最后一页"},
        {"99999999999999999999", "20", "3", "3", 5, "已是最后一页"},
        {"0", "20", "1", "3", 20, "ok"},
        {"-2", "20", "1", "3", 20, "ok"},
        {"abc", "20", "1", "3", 20, "ok"},
        {"10", "9", "5", "5", 9, "已是最后一页"}, // numbers, not texts: "10" > "5"
        {"5", "9", "5", "5", 9, "ok"},
        {"2", "0", "2", "45", 1, "ok"},
        {"1", "-5", "1", "45", 1, "ok"},
        {"1", "500", "1", "1", 45, "ok"},
        {"1", "abc", "1", "3", 20, "ok"},
        {"2", "100", "1", "1", 45, "已是最后一页"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("page ") + c.page + " perpage " + c.perpage);
        const Json j = list({{QStringLiteral("page"), QString::fromLatin1(c.page)},
                             {QStringLiteral("perpage"), QString::fromLatin1(c.perpage)}});
        ASSERT_TRUE(succeeded(j)) << j.dump();
        EXPECT_EQ(j["data"]["page"], c.served);
        EXPECT_EQ(j["data"]["total"], c.total);
        EXPECT_EQ(j["data"]["items"].size(), c.rows);
        // xsum covers every matching row, not just the page served, so it is the same for each
        // case: 4500 + 990 cents.
        EXPECT_EQ(j["data"]["xsum"], "54.90"); // 45 x 1.00 + 0.00 ... 0.44
        EXPECT_EQ(j["data"]["msg"], c.msg);
    }
    // An empty result is one empty page.
    const Json none = list({{QStringLiteral("sdate"), QStringLiteral("2030-01-01")}});
    EXPECT_EQ(none["data"]["page"], "1");
    EXPECT_EQ(none["data"]["total"], "1");
    EXPECT_EQ(none["data"]["xsum"], "0.00");
    EXPECT_TRUE(none["data"]["items"].is_array() && none["data"]["items"].empty());
}

TEST_F(Journal, PagesFollowTheDateOrderWithTiesByIdAndNeverOverlap)
{
    std::vector<std::int64_t> stored;
    // Every third entry, starting with the first, is dated 03-02 and the rest 03-01.
    for (int i = 0; i < 12; ++i)
        stored.push_back(ls.storeEntry(i % 3 == 0 ? "2025-03-02" : "2025-03-01", 100, "boss01"));
    for (const char *sort : {"0", "1"}) {
        SCOPED_TRACE(std::string("xsort ") + sort);
        std::vector<std::int64_t> seen;
        for (int page = 1; page <= 3; ++page) {
            const Json j = list({{QStringLiteral("page"), QString::number(page)},
                                 {QStringLiteral("perpage"), QStringLiteral("5")},
                                 {QStringLiteral("xsort"), QString::fromLatin1(sort)}});
            for (std::int64_t id : ids(j))
                seen.push_back(id);
        }
        // By date, then by id, in the same direction.
        std::vector<std::int64_t> expected = stored;
        // Assumes storeEntry hands out consecutive ids, so (id - stored[0]) % 3 recovers which
        // entries fell on 03-02.
        std::sort(expected.begin(), expected.end(), [&](std::int64_t a, std::int64_t b) {
            const bool newA = (a - stored[0]) % 3 == 0, newB = (b - stored[0]) % 3 == 0;
            return newA != newB ? newB : a < b; // 03-01 before 03-02, then by id
        });
        // xsort 0 reverses both keys together, so ties on a date also come newest id first.
        if (std::string(sort) == "0")
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(Journal, DateRangeKeywordAndConditionsFilterTheWholeResult)
{
    ls.storeEntry("2025-03-01", 1000, "boss01", "sys", "sr", "销售收入");
    ls.storeEntry("2025-03-15", 25050, "boss01", "sys", "sr", "租金收入");
    ls.storeEntry("2025-04-01", -300, "boss01", "sys", "sr", "退款");
    ls.storeEntry("2025-03-10", 700, "boss01", "sys", "zc", "销售收入");   // other direction
    ls.storeEntry("2025-03-10", 900, "boss01", "book2", "sr", "销售收入"); // other book
    // The three sys rows in the sr direction are 10.00 on 03-01, 250.50 on 03-15 and -3.00 on
    // 04-01; the zc row and the book2 row never match. For example, jmoney<!*10.01 keeps 10.00 and
    // -3.00 for 7.00. An amount is compared with its spaces trimmed, while a text condition must
    // match the value exactly as typed.
    const struct {
        const char *sdate, *edate, *xlike, *xkey1, *xkey2;
        const char *xsum;
        size_t rows;
    } cases[] = {
        {"2025-03-01", "2025-03-31", "", "", "", "260.50", 2},
        {"2025-03-02", "2025-04-01", "", "", "", "247.50", 2},
        {"", "", "", "", "", "257.50", 3},
        {"", "", "收入", "", "", "260.50", 2},
        {"", "", "租金", "", "", "250.50", 1},
        {"", "", "现金", "", "", "257.50", 3},          // account column
        {"", "", "boss01", "", "", "257.50", 3},        // maker's name column
        {"", "", "%", "", "", "0.00", 0},               // no wildcards
        {"", "", "_", "", "", "0.00", 0},
        {"", "", "", "jleixing=!*退款", "", "-3.00", 1},
        {"", "", "", "jleixing<>!*退款", "", "260.50", 2},
        {"", "", "", "jmoney>!*10", "", "250.50", 1},
        {"", "", "", "jmoney<!*10", "", "-3.00", 1},
        {"", "", "", "jmoney<!*10.01", "", "7.00", 2},
        {"", "", "", "jmoney>!* 9.99 ", "", "260.50", 2},
        {"", "", "", "jmoney=!*-3", "", "-3.00", 1},
        {"", "", "", "jleixing=!*销售收入", "jmoney=!*10.00", "10.00", 1},
        {"", "", "", "jleixing=!*销售收入", "jmoney=!*11", "0.00", 0},
        {"", "", "", "jleixing=!*销售收入 ", "", "0.00", 0}, // the value as typed
        {"", "", "", "jbank=!*现金", "fname=!*boss01", "257.50", 3},
        {"", "", "", "jother1=!*", "", "257.50", 3},    // an empty value is a value
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sdate) + "~" + c.edate + " xlike=" + c.xlike + " " + c.xkey1 + " " + c.xkey2);
        const Json j = list({{QStringLiteral("sdate"), QString::fromUtf8(c.sdate)},
                             {QStringLiteral("edate"), QString::fromUtf8(c.edate)},
                             {QStringLiteral("xlike"), QString::fromUtf8(c.xlike)},
                             {QStringLiteral("xkey1"), QString::fromUtf8(c.xkey1)},
                             {QStringLiteral("xkey2"), QString::fromUtf8(c.xkey2)}});
        ASSERT_TRUE(succeeded(j)) << j.dump();
        EXPECT_EQ(j["data"]["xsum"], c.xsum);
        EXPECT_EQ(j["data"]["items"].size(), c.rows);
    }
    // The advanced query sends no "xlike".
    EXPECT_EQ(list({{QStringLiteral("xlike"), QStringLiteral("<absent>")}})["data"]["items"].size(), 3u);
}

TEST_F(Journal, MalformedConditionsAndDatesAreRefused)
{
    // A condition is a field, one of =, <>, > or <, then !* and the value. Other operators, a
    // missing !* or an empty field name are refused, as are the fields jdate, id and owner_id, and
    // amounts that are not numbers.
    const struct {
        const char *field, *value, *msg;
    } cases[] = {
        {"xkey1", "jbank=现金", "查询条件格式不正确"},
        {"xkey1", "jbank>=!*现金", "查询条件格式不正确"},
        {"xkey1", "jbank like!*现金", "查询条件格式不正确"},
        {"xkey2", "jdate=!*2025-03-01", "不支持的查询条件字段"},
        {"xkey2", "id=!*1", "不支持的查询条件字段"},
        {"xkey1", "owner_id<>!*0", "不支持的查询条件字段"},
        {"xkey1", "=!*1", "不支持的查询条件字段"},
        {"xkey1", "jmoney>!*一百", "金额查询条件必须是数字，最多两位小数"},
        {"xkey2", "jmoney>!*", "金额查询条件必须是数字，最多两位小数"},
        {"sdate", "2025/03/01", "日期格式不正确，应为yyyy-mm-dd"},
        {"edate", "2025-13-01", "日期格式不正确，应为yyyy-mm-dd"},
        {"fs2z", "", "记账类型不正确"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        const Json j = list({{QString::fromLatin1(c.field), QString::fromUtf8(c.value)}});
        EXPECT_EQ(j["ret"], 200);
        EXPECT_EQ(j["data"]["code"], 400);
        EXPECT_EQ(j["data"]["msg"], c.msg);
    }
    // Without the book or the direction the request is malformed.
    EXPECT_EQ(list({{QStringLiteral("fjzb"), QStringLiteral("<absent>")}})["ret"], 400);
    EXPECT_EQ(list({{QStringLiteral("fs2z"), QStringLiteral("<absent>")}})["ret"], 400);
}

} // namespace
