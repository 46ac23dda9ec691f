// Lists and statistics over a generated book answer what the plain SQL of
// a full scan answers (count and sum of the whole filtered set, rows by
// LIMIT and OFFSET, nine instr() calls for a keyword, GROUP BY over the
// entries), run here as the oracle on the same database; pages of one
// query follow every write to the book.
#include "ledgertest.h"
#include "listquery.h"

#include <array>
#include <chrono>
#include <initializer_list>
#include <random>
#include <thread>

using namespace vemo::test;
using vemo::service::Database;
using vemo::service::Statement;

namespace {

// Texts whose ends and beginnings make keywords that straddle two fields:
// "乙丙" ends a category and begins an account, "9餐" ends a number and
// begins a category.
const char *const kLeixing[] = {"工资甲乙", "餐饮", "交通乙", "收款", "乙"};
const char *const kBank[] = {"丙丁银行", "现金", "微信", "丙"};
const char *const kCom[] = {"甲公司", "乙饭店", "丙车行", "", "张三"};
const char *const kMark[] = {"", "月初", "a", "出差"};
const char *const kXiangmu[] = {"项目A", "项目B", ""};

// The oracle's keyword: " AND (instr(c1, p) > 0 OR ...)" over the columns.
std::string instrAny(std::initializer_list<const char *> columns, const std::string &prefix, const std::string &param)
{
    std::string sql;
    for (const char *c : columns)
        sql += (sql.empty() ? " AND (" : " OR ") + ("instr(" + prefix + c + ", " + param + ") > 0");
    return sql + ")";
}

const std::initializer_list<const char *> kJournalSearched = {"jid",  "jleixing", "jbank",   "jcom", "jxiangmu",
                                                               "jmark", "jother1", "jother2", "fname"};
const std::initializer_list<const char *> kYsyfSearched = {"yid", "yleixing", "ycom", "yxiangmu", "ypeople", "yother1",
                                                            "fname"};

struct Condition {
    const char *text;     // as the client sends it
    const char *fragment; // the oracle's SQL
    std::string value;
    bool money = false;
};

class ListTotals : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ledger.ok()) << ledger.service.lastOutput().toStdString();
        // The permission list is passed through as it stands; the clerk has to exist before
        // addBook, which names clerk01 as a user of "b2".
        clerk = ledger.addSubUser(QStringLiteral("clerk01"), QStringLiteral("0,1,2,3,4,5,7"));
        ASSERT_FALSE(clerk.isEmpty());
        ledger.addBook(QStringLiteral("b2"), {QStringLiteral("clerk01")});
        owner = ledger.adminId();
        // fill binds owner, so it runs only after the administrator's id has been read.
        fill();
    }

    // 400 entries over five months in "sys", both sides, some settling
    // receivables and payables; a few in "b2" and in another account.
    void fill()
    {
        // All 420 entries and six records are written in one transaction and committed together at
        // the end.
        Database db = ledger.database();
        Database::Transaction tx(db);
        // A fixed seed makes the generated book, and so every expected page, the same on every
        // run.
        std::mt19937 rng(11);
        // std::size works on the plain arrays above, so each pick is a uniform choice of one of
        // their texts.
        auto pick = [&](const auto &words) { return std::string(words[rng() % std::size(words)]); };
        Statement entry = db.prepare(
            "INSERT INTO journal (owner_id, jzbnum, fs2z, jid, jdate, jleixing, jbank, jmoney, jcom, jxiangmu, jmark, "
            "jother1, jother2, jfid, fuser, fname, created) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 'boss01', ?15, 'now')");
        // Rows 0 to 399 go to "sys", the book every query here filters on; rows 400 to 419 go to
        // "b2" and must never show up in those answers.
        for (int i = 0; i < 420; ++i) {
            const bool income = rng() % 2;
            const std::string book = i >= 400 ? "b2" : "sys";
            char date[11];
            // Months run 1 to 5 and days 1 to 28, so every date is valid and the latest generated
            // date is 2025-05-28.
            std::snprintf(date, sizeof date, "2025-%02d-%02d", 1 + int(rng() % 5), 1 + int(rng() % 28));
            // Income rows get 0 to 99999 cents; expense rows get the same draw minus 100000, so
            // from -100000 to -1 cents. For example, a draw of 30000 on an expense gives -70000.
            const std::int64_t cents = std::int64_t(rng() % 100000) - (income ? 0 : 100000);
            std::string jfid;
            // Rows 0, 37, 74 and so on settle Y1 when they are income and Y2 when they are
            // expense; row 407 also settles one of them but lies in "b2".
            if (i % 37 == 0)
                jfid = income ? "Y1" : "Y2";
            entry.bind(1, owner).bind(2, book).bind(3, std::string(income ? "sr" : "zc"));
            // Every fifth jid ends in "9", for example i = 5 gives "J10059". This is what lets
            // "9餐" straddle jid and a following "餐饮" category.
            entry.bind(4, "J" + std::to_string(1000 + i) + (i % 5 == 0 ? "9" : ""));
            entry.bind(5, std::string(date)).bind(6, pick(kLeixing)).bind(7, pick(kBank)).bind(8, cents);
            entry.bind(9, pick(kCom)).bind(10, pick(kXiangmu)).bind(11, pick(kMark));
            // jother1 is "备一" on every third row and empty otherwise; jother2 cycles through "备注0"
            // to "备注6".
            entry.bind(12, std::string(i % 3 ? "" : "备一")).bind(13, "备注" + std::to_string(i % 7));
            entry.bind(14, jfid).bind(15, std::string(i % 4 ? "老板" : "记账员"));
            // reset is needed so the one prepared statement can be run again with the next row's
            // binds.
            entry.run();
            entry.reset();
        }
        // Each tuple fills jzbnum through yother1 in column order, with amounts in cents. Five
        // records belong to "sys" and Y6 belongs to "b2".
        const char *records[] = {
            "('sys','sr','Y1','2025-01-10','2025-12-31','货款','甲公司',100000,'项目A','张三','首批')",
            "('sys','zc','Y2','2025-02-12','2025-12-31','房租','乙饭店',80000,'项目A','李四','')",
            "('sys','sr','Y3','2025-03-20','2025-12-31','货款','丙车行',2000,'项目B','张三','乙')",
            "('sys','zc','Y4','2025-04-01','2025-12-31','房租','',4000,'项目B','李四','丙丁')",
            "('sys','sr','Y5','2025-04-20','2025-12-31','工资甲乙','丙丁银行',3000,'','','')",
            "('b2','sr','Y6','2025-03-15','2025-12-31','货款','甲公司',30000,'','','')",
        };
        // The SELECT puts ?1 in front of the tuple's eleven values for owner_id and adds fixed
        // fuser, fname and created values, so each record needs its own statement text.
        for (const char *r : records)
            db.prepare((std::string("INSERT INTO ysyf (owner_id, jzbnum, fs2z, yid, ydate, ylastdate, yleixing, ycom, "
                                    "ymoney, yxiangmu, ypeople, yother1, fuser, fname, created) SELECT ?1, *, "
                                    "'boss01', '老板', 'now' FROM (SELECT * FROM (VALUES ") + r + "))")
                           .c_str())
                .bind(1, owner)
                .run();
        tx.commit();
    }

    // The journal list as the full scan answers it.
    Json journalOracle(const std::string &fs2z, const std::string &from, const std::string &to,
                       const std::string &keyword, const std::vector<Condition> &conditions, bool oldestFirst,
                       std::int64_t pageWanted, std::int64_t perPage)
    {
        // ?1 and ?2 are fixed; every later filter gets the next number from ?3 on, in the order it
        // is appended.
        std::string where = " WHERE owner_id = ?1 AND jzbnum = 'sys' AND fs2z = ?2";
        std::vector<std::string> texts;
        std::vector<std::int64_t> numbers;
        // Each entry records whether placeholder number (index + 3) takes a text or a number, and
        // where that value sits in its vector.
        std::vector<std::pair<bool, size_t>> binds; // text?, index
        // The placeholder number is counted from binds after the push: the first call gives "?3",
        // the second "?4".
        auto bindText = [&](const std::string &v) {
            texts.push_back(v);
            binds.emplace_back(true, texts.size() - 1);
            return "?" + std::to_string(binds.size() + 2);
        };
        // An empty bound leaves that end of the date range open.
        if (!from.empty())
            where += " AND jdate >= " + bindText(from);
        if (!to.empty())
            where += " AND jdate <= " + bindText(to);
        // One placeholder serves all nine instr() calls, so the keyword is bound only once.
        if (!keyword.empty())
            where += instrAny(kJournalSearched, "", bindText(keyword));
        for (const Condition &c : conditions) {
            // Money conditions carry cents as text, so stoll turns "30050" into an integer to
            // compare with jmoney.
            if (c.money) {
                numbers.push_back(std::stoll(c.value));
                binds.emplace_back(false, numbers.size() - 1);
                where += std::string(" AND ") + c.fragment + " ?" + std::to_string(binds.size() + 2);
            } else {
                where += std::string(" AND ") + c.fragment + " " + bindText(c.value);
            }
        }
        // The totals query and the page query share one WHERE clause, so both must be bound the
        // same way.
        auto bindAll = [&](Statement &st) {
            st.bind(1, owner).bind(2, fs2z);
            for (size_t i = 0; i < binds.size(); ++i) {
                if (binds[i].first)
                    st.bind(int(i + 3), texts[binds[i].second]);
                else
                    st.bind(int(i + 3), numbers[binds[i].second]);
            }
        };
        Database db = ledger.database();
        // count and sum cover the whole filtered set; coalesce makes an empty set sum to 0 rather
        // than NULL.
        Statement totals = db.prepare(("SELECT count(*), coalesce(sum(jmoney), 0) FROM journal" + where).c_str());
        bindAll(totals);
        totals.step();
        const std::int64_t rows = totals.intAt(0);
        // Ties on jdate are broken by id, so the order of rows, and therefore each page, is fully
        // fixed.
        Statement page = db.prepare(
            ("SELECT id, jid, jleixing, jmark, jcom, jmoney, jother1, jother2, jbank, fuser, fname, jdate, jxiangmu, "
             "jpicjson, jfid FROM journal" + where
             + (oldestFirst ? " ORDER BY jdate ASC, id ASC" : " ORDER BY jdate DESC, id DESC") + " LIMIT "
             + std::to_string(perPage) + " OFFSET ?" + std::to_string(binds.size() + 3))
                .c_str());
        bindAll(page);
        // There is at least one page even with no rows. For example, 15 rows at 7 per page gives
        // (15 + 6) / 7 = 3 pages.
        const std::int64_t total = std::max<std::int64_t>(1, (rows + perPage - 1) / perPage);
        // A page past the end is served as the last page. For example, page 999 of 3 serves page
        // 3, and the reply's message then says so.
        const std::int64_t served = std::min(pageWanted, total);
        // The offset placeholder comes after all the filter placeholders; served page 3 at 7 per
        // page skips 14 rows.
        page.bind(int(binds.size() + 3), (served - 1) * perPage);
        Json items = Json::array();
        // The order must match the SELECT list, since columns are read by position.
        static const char *const names[] = {"id",      "jid",   "jleixing", "jmark", "jcom",     "jmoney",
                                            "jother1", "jother2", "jbank",  "fuser", "fname",    "jdate",
                                            "jxiangmu", "jpicjson", "jfid"};
        while (page.step()) {
            Json item;
            for (int c = 0; c < 15; ++c) {
                // id is read as an integer and jmoney as yuan (cents / 100); every other column,
                // including jpicjson, is read as text.
                if (c == 0)
                    item[names[c]] = page.intAt(c);
                else if (c == 5)
                    item[names[c]] = double(page.intAt(c)) / 100.0;
                else
                    item[names[c]] = page.textAt(c);
            }
            items.push_back(std::move(item));
        }
        // xsum is the sum over all filtered rows, not only the rows on the page.
        return pageOf(served, total, pageWanted > total, totals.intAt(1), std::move(items));
    }

    // Builds the reply shape both oracles compare against: page and total as strings, the message
    // chosen by pastEnd, and the sum in cents turned into text by centsText.
    static Json pageOf(std::int64_t page, std::int64_t total, bool pastEnd, std::int64_t sum, Json items)
    {
        Json d;
        d["code"] = 200;
        d["msg"] = pastEnd ? "已是最后一页" : "ok";
        d["page"] = std::to_string(page);
        d["total"] = std::to_string(total);
        d["xsum"] = vemo::service::centsText(sum);
        d["items"] = std::move(items);
        return d;
    }

    // Sends the same query the way a client would; conditions become xkey1, xkey2 and so on, in
    // order, using their client text.
    Json journalPage(const QString &token, const std::string &fs2z, const std::string &from, const std::string &to,
                     const std::string &keyword, const std::vector<Condition> &conditions, bool oldestFirst,
                     std::int64_t page, std::int64_t perPage)
    {
        std::map<QString, QString> fields = {
            {QStringLiteral("page"), QString::number(page)},
            {QStringLiteral("perpage"), QString::number(perPage)},
            {QStringLiteral("fs2z"), QString::fromStdString(fs2z)},
            {QStringLiteral("sdate"), QString::fromStdString(from)},
            {QStringLiteral("edate"), QString::fromStdString(to)},
            {QStringLiteral("xlike"), QString::fromStdString(keyword)},
            {QStringLiteral("xsort"), QString::fromLatin1(oldestFirst ? "1" : "0")},
        };
        for (size_t i = 0; i < conditions.size(); ++i)
            fields[QStringLiteral("xkey%1").arg(i + 1)] = QString::fromUtf8(conditions[i].text);
        // Only the "data" member is returned, and that is what gets compared with the oracle.
        return ledger.call(token, QStringLiteral("Wjzblist.getListpage"), LedgerService::listFields(fields))["data"];
    }

    LedgerService ledger;
    QString clerk;
    std::int64_t owner = 0;
};

// These cover an open range, a closed one, ranges open at one end, and an inverted range (from
// after to) that should match nothing.
const std::vector<std::pair<std::string, std::string>> kRanges = {
    {"", ""}, {"2025-02-01", "2025-03-15"}, {"2025-03-15", ""}, {"", "2025-02-10"}, {"2025-04-01", "2025-03-01"}};
// "J10" matches the start of every jid, "a" comes from kMark, and "没有的" is held by no row.
const std::vector<std::string> kKeywords = {"", "乙", "乙丙", "9餐", "工资", "J10", "a", "没有的"};
// The client states money in yuan ("300.5"), while the oracle compares cents (30050); the third
// case joins two conditions.
const std::vector<std::vector<Condition>> kConditions = {
    {},
    {{"jbank=!*现金", "jbank =", "现金"}},
    {{"jmoney>!*300.5", "jmoney >", "30050", true}, {"jcom<>!*甲公司", "jcom <>", "甲公司"}},
};

TEST_F(ListTotals, JournalPagesAnswerWhatAFullScanAnswers)
{
    // Counts the comparisons whose expected page has rows, so the test cannot pass just by
    // comparing empty pages.
    int compared = 0;
    // 2 sides × 5 ranges × 8 keywords × 3 condition sets × 2 orders × 3 pages gives 1440
    // comparisons.
    for (const std::string fs2z : {"sr", "zc"})
        for (const auto &[from, to] : kRanges)
            for (const std::string &keyword : kKeywords)
                for (const auto &conditions : kConditions)
                    for (const bool oldestFirst : {false, true})
                        for (const std::int64_t page : {1, 3, 999}) {
                            SCOPED_TRACE(fs2z + " " + from + "~" + to + " [" + keyword + "] "
                                         + std::to_string(conditions.size()) + " " + std::to_string(oldestFirst)
                                         + " page " + std::to_string(page));
                            const Json expected =
                                journalOracle(fs2z, from, to, keyword, conditions, oldestFirst, page, 7);
                            // The comparison is on dump(), so keys, value types and number
                            // formatting must all match the oracle exactly, not just the rows.
                            ASSERT_EQ(journalPage(ledger.admin, fs2z, from, to, keyword, conditions, oldestFirst,
                                                  page, 7)
                                          .dump(),
                                      expected.dump());
                            compared += expected["items"].empty() ? 0 : 1;
                        }
    // The table reaches pages with rows for most of its queries.
    EXPECT_GT(compared, 300);
}

TEST_F(ListTotals, AKeywordAcrossTwoFieldsFindsNothingThatNoSingleFieldHolds)
{
    // "乙丙" ends "工资甲乙" and begins "丙丁银行", "9餐" ends a number and
    // begins "现金"; only rows with the keyword inside one field count.
    for (const std::string keyword : {"乙丙", "9餐", "乙" "\x1f" "丙"}) {
        SCOPED_TRACE(keyword);
        Database db = ledger.database();
        // The fields are concatenated with nothing between them, so this count also includes rows
        // where the keyword only appears across the join of two fields.
        Statement straddling = db.prepare(
            "SELECT count(*) FROM journal WHERE owner_id = ?1 AND jzbnum = 'sys' AND fs2z = 'sr' AND "
            "instr(jid || jleixing || jbank || jcom || jxiangmu || jmark || jother1 || jother2 || fname, ?2) > 0");
        straddling.bind(1, owner).bind(2, keyword);
        ASSERT_TRUE(straddling.step());
        // The service and the oracle must agree, and both search field by field.
        const Json page = journalPage(ledger.admin, "sr", "", "", keyword, {}, false, 1, 100);
        const Json expected = journalOracle("sr", "", "", keyword, {}, false, 1, 100);
        EXPECT_EQ(page.dump(), expected.dump());
        // The third keyword contains a byte that no field holds and the concatenation never
        // inserts, so both counts can be equal, and it is left out of the strict comparison.
        if (keyword != "乙" "\x1f" "丙") {
            EXPECT_GT(straddling.intAt(0), std::int64_t(page["items"].size()));
        }
    }
}

TEST_F(ListTotals, ReceivablesAndPayablesAnswerWhatAFullScanAnswers)
{
    auto oracle = [&](const std::string &fs2z, const std::string &from, const std::string &to,
                      const std::string &keyword, const std::string &condition, const std::string &huanqing,
                      bool oldestFirst, std::int64_t pageWanted) {
        // Expense entries are negative, so a payable's paid sum is negated. For example, a
        // settling entry of -50000 on Y2 gives paid 50000.
        const std::string sign = fs2z == "sr" ? "" : "-";
        // Open dates are bound as "0000" and "9999", so the date filter is always present and lets
        // through every date the fixture holds.
        std::string where = " WHERE y.owner_id = ?1 AND y.jzbnum = 'sys' AND y.fs2z = ?2 AND y.ydate >= ?3 AND "
                            "y.ydate <= ?4";
        if (!keyword.empty())
            where += instrAny(kYsyfSearched, "y.", "?5");
        if (!condition.empty())
            where += " AND y.ycom = ?6";
        // paid sums only the journal rows whose jfid names the record, in the same owner, book and
        // side; with no such rows it is 0.
        const std::string records =
            "WITH r AS (SELECT y.id, y.yid, y.yleixing, y.ycom, y.ymoney, y.yother1, y.yxiangmu, y.fuser, y.fname, "
            "y.ydate, y.ypicjson, y.ylastdate, y.ypeople, " + sign +
            "coalesce((SELECT sum(j.jmoney) FROM journal j WHERE j.owner_id = y.owner_id AND j.jfid = y.yid "
            "AND j.jzbnum = y.jzbnum AND j.fs2z = y.fs2z), 0) AS paid FROM ysyf y" + where + ") ";
        // huanqing "1" keeps records not yet fully paid, "2" keeps those fully paid, and any other
        // value keeps all of them.
        const std::string settled = huanqing == "1" ? " WHERE ymoney <> paid" : huanqing == "2" ? " WHERE ymoney = paid" : "";
        Database db = ledger.database();
        auto bind = [&](Statement &st) {
            st.bind(1, owner).bind(2, fs2z).bind(3, from.empty() ? "0000" : from).bind(4, to.empty() ? "9999" : to);
            if (!keyword.empty())
                st.bind(5, keyword);
            if (!condition.empty())
                st.bind(6, condition);
        };
        // The sum is what is still owed on the filtered records: ymoney - paid, summed.
        Statement totals = db.prepare((records + "SELECT count(*), coalesce(sum(ymoney - paid), 0) FROM r" + settled).c_str());
        bind(totals);
        totals.step();
        // The page size is fixed at 2, so 5 records give (5 + 1) / 2 = 3 pages, and none gives 1.
        const std::int64_t total = std::max<std::int64_t>(1, (totals.intAt(0) + 1) / 2);
        const std::int64_t served = std::min(pageWanted, total);
        // The offset is written into the SQL text here, not bound as a parameter.
        Statement page = db.prepare((records + "SELECT * FROM r" + settled
                                     + (oldestFirst ? " ORDER BY ydate ASC, id ASC" : " ORDER BY ydate DESC, id DESC")
                                     + " LIMIT 2 OFFSET " + std::to_string((served - 1) * 2))
                                        .c_str());
        bind(page);
        Json items = Json::array();
        while (page.step()) {
            Json item;
            item["id"] = page.intAt(0);
            item["yid"] = page.textAt(1);
            item["yleixing"] = page.textAt(2);
            item["ycom"] = page.textAt(3);
            item["ymoney"] = double(page.intAt(4)) / 100.0;
            // Columns 5 to 10 map in order onto the six names; paid is column 13, after ylastdate
            // (11) and ypeople (12).
            for (int c = 5; c < 11; ++c)
                item[std::array{"yother1", "yxiangmu", "fuser", "fname", "ydate", "ypicjson"}[size_t(c - 5)]] =
                    page.textAt(c);
            item["ysfmoney"] = double(page.intAt(13)) / 100.0;
            // yyumoney is what is still owed: ymoney - paid, in yuan.
            item["yyumoney"] = double(page.intAt(4) - page.intAt(13)) / 100.0;
            item["ylastdate"] = page.textAt(11);
            item["ypeople"] = page.textAt(12);
            items.push_back(std::move(item));
        }
        return pageOf(served, total, pageWanted > total, totals.intAt(1), std::move(items));
    };
    // 2 × 5 × 4 × 2 × 3 × 2 × 2 gives 960 comparisons; "Y" matches every yid.
    for (const std::string fs2z : {"sr", "zc"})
        for (const auto &[from, to] : kRanges)
            for (const std::string keyword : {"", "乙", "乙丙", "Y"})
                for (const std::string condition : {"", "甲公司"})
                    for (const std::string huanqing : {"0", "1", "2"})
                        for (const bool oldestFirst : {false, true})
                            for (const std::int64_t page : {1, 9}) {
                                SCOPED_TRACE(fs2z + " " + from + "~" + to + " [" + keyword + "] " + condition + " "
                                             + huanqing + " " + std::to_string(oldestFirst) + " "
                                             + std::to_string(page));
                                const Json reply = ledger.call(
                                    ledger.admin, QStringLiteral("Wysyflist.getListpage"),
                                    LedgerService::listFields(
                                        {{QStringLiteral("page"), QString::number(page)},
                                         {QStringLiteral("perpage"), QStringLiteral("2")},
                                         {QStringLiteral("fs2z"), QString::fromStdString(fs2z)},
                                         {QStringLiteral("sdate"), QString::fromStdString(from)},
                                         {QStringLiteral("edate"), QString::fromStdString(to)},
                                         {QStringLiteral("xlike"), QString::fromStdString(keyword)},
                                         {QStringLiteral("xkey1"), condition.empty() ? QString()
                                                                                     : QStringLiteral("ycom=!*")
                                                                                           + QString::fromStdString(condition)},
                                         {QStringLiteral("huanqing"), QString::fromStdString(huanqing)},
                                         {QStringLiteral("xsort"), QString::fromLatin1(oldestFirst ? "1" : "0")}}));
                                ASSERT_EQ(reply["data"].dump(),
                                          oracle(fs2z, from, to, keyword, condition, huanqing, oldestFirst, page).dump());
                            }
}

TEST_F(ListTotals, StatisticsAnswerWhatAGroupByOverTheEntriesAnswers)
{
    auto journalOracle = [&](const char *key, int direction, const std::string &from, const std::string &to,
                             const std::string &keyword, const std::string &condition) {
        // The group key comes in as SQL text. Income and expense are summed in separate columns,
        // and direction 0 keeps both sides, 1 only sr, 2 only zc.
        std::string sql = std::string("SELECT ") + key
                          + " AS k, SUM(CASE WHEN fs2z = 'sr' THEN jmoney ELSE 0 END), SUM(CASE WHEN fs2z = 'zc' "
                            "THEN jmoney ELSE 0 END) FROM journal WHERE owner_id = ?1 AND jzbnum = 'sys' AND "
                            "jdate >= ?2 AND jdate <= ?3";
        if (direction)
            sql += direction == 1 ? " AND fs2z = 'sr'" : " AND fs2z = 'zc'";
        if (!keyword.empty())
            sql += instrAny(kJournalSearched, "", "?4");
        if (!condition.empty())
            sql += " AND jbank = ?5";
        Database db = ledger.database();
        // ORDER BY k fixes the order of the groups, which the reply has to match.
        Statement st = db.prepare((sql + " GROUP BY k ORDER BY k").c_str());
        st.bind(1, owner).bind(2, from.empty() ? "0000" : from).bind(3, to.empty() ? "9999" : to);
        if (!keyword.empty())
            st.bind(4, keyword);
        if (!condition.empty())
            st.bind(5, condition);
        Json items = Json::array();
        while (st.step()) {
            Json item;
            item["xtitle"] = st.textAt(0);
            item["srmoney"] = double(st.intAt(1)) / 100.0;
            item["zcmoney"] = double(st.intAt(2)) / 100.0;
            items.push_back(std::move(item));
        }
        return items;
    };
    // The index into this array is the xgroup number sent to the service, so the order of the keys
    // matters.
    const char *keys[] = {"jdate", "substr(jdate, 1, 7)", "jleixing", "jbank", "jcom", "jmark", "jxiangmu", "fname", "jother1"};
    // 9 keys × 3 directions × 5 ranges × 3 keywords × 2 conditions gives 810 comparisons.
    for (int group = 0; group < 9; ++group)
        for (int direction = 0; direction < 3; ++direction)
            for (const auto &[from, to] : kRanges)
                for (const std::string keyword : {"", "乙", "乙丙"})
                    for (const std::string condition : {"", "现金"}) {
                        SCOPED_TRACE(std::to_string(group) + " " + std::to_string(direction) + " " + from + "~" + to
                                     + " [" + keyword + "] " + condition);
                        // getchart gets raw "name=value" lines, not listFields; an empty condition
                        // still sends "xkey1=".
                        QStringList lines{QStringLiteral("xgroup=%1").arg(group), QStringLiteral("ftype=srzc"),
                                          QStringLiteral("fs2z=%1").arg(direction),
                                          QStringLiteral("sdate=") + QString::fromStdString(from),
                                          QStringLiteral("edate=") + QString::fromStdString(to),
                                          QStringLiteral("fjzb=sys"),
                                          QStringLiteral("xlike=") + QString::fromStdString(keyword),
                                          QStringLiteral("xkey1=")
                                              + (condition.empty() ? QString()
                                                                   : QStringLiteral("jbank=!*") + QString::fromStdString(condition))};
                        const Json reply = ledger.call(ledger.admin, QStringLiteral("Wjzblist.getchart"), lines);
                        ASSERT_EQ(reply["data"]["items"].dump(),
                                  journalOracle(keys[group], direction, from, to, keyword, condition).dump());
                    }
    // Receivables and payables: what each record was paid, grouped.
    const char *ysyfKeys[] = {"y.ydate", "substr(y.ydate, 1, 7)", "y.yleixing", "y.ycom", "y.yxiangmu", "y.ypeople", "y.fname"};
    for (int group = 0; group < 7; ++group)
        for (int direction = 0; direction < 3; ++direction)
            for (const std::string keyword : {"", "乙", "丙丁"}) {
                SCOPED_TRACE(std::to_string(group) + " " + std::to_string(direction) + " [" + keyword + "]");
                // p holds the journal sums per jfid in "sys", skipping empty jfid. The LEFT JOIN
                // with COALESCE gives 0 to records with no settling entry, and the payables' paid
                // sums are negated as in the list oracle.
                std::string sql =
                    std::string("SELECT ") + ysyfKeys[group]
                    + " AS k, SUM(CASE WHEN y.fs2z = 'sr' THEN y.ymoney ELSE 0 END), SUM(CASE WHEN y.fs2z = 'zc' THEN "
                      "y.ymoney ELSE 0 END), SUM(CASE WHEN y.fs2z = 'sr' THEN COALESCE(p.total, 0) ELSE 0 END), "
                      "SUM(CASE WHEN y.fs2z = 'zc' THEN -COALESCE(p.total, 0) ELSE 0 END) FROM ysyf y LEFT JOIN "
                      "(SELECT jfid, SUM(jmoney) AS total FROM journal WHERE owner_id = ?1 AND jzbnum = 'sys' AND "
                      "jfid <> '' GROUP BY jfid) p ON p.jfid = y.yid WHERE y.owner_id = ?1 AND y.jzbnum = 'sys' "
                      "AND y.ydate >= '2025-01-01' AND y.ydate <= '2025-12-31'";
                if (direction)
                    sql += direction == 1 ? " AND y.fs2z = 'sr'" : " AND y.fs2z = 'zc'";
                if (!keyword.empty())
                    sql += instrAny(kYsyfSearched, "y.", "?2");
                Database db = ledger.database();
                Statement st = db.prepare((sql + " GROUP BY k ORDER BY k").c_str());
                st.bind(1, owner);
                if (!keyword.empty())
                    st.bind(2, keyword);
                Json items = Json::array();
                while (st.step()) {
                    Json item;
                    item["xtitle"] = st.textAt(0);
                    // What is still owed is the amount minus what was paid, per side. For example,
                    // Y1 at 100000 cents less its settling entries.
                    item["ysmoney"] = double(st.intAt(1) - st.intAt(3)) / 100.0;
                    item["yfmoney"] = double(st.intAt(2) - st.intAt(4)) / 100.0;
                    item["yskuan"] = double(st.intAt(1)) / 100.0;
                    item["yfkuan"] = double(st.intAt(2)) / 100.0;
                    item["ysfu"] = double(st.intAt(3)) / 100.0;
                    item["yffu"] = double(st.intAt(4)) / 100.0;
                    items.push_back(std::move(item));
                }
                // The whole year 2025 is sent, matching the fixed dates in the oracle's SQL.
                const Json reply = ledger.call(
                    ledger.admin, QStringLiteral("Wysyflist.getchartnew"),
                    {QStringLiteral("xgroup=%1").arg(group), QStringLiteral("fs2z=%1").arg(direction),
                     QStringLiteral("sdate=2025-01-01"), QStringLiteral("edate=2025-12-31"), QStringLiteral("fjzb=sys"),
                     QStringLiteral("xlike=") + QString::fromStdString(keyword)});
                ASSERT_EQ(reply["data"]["items"].dump(), items.dump());
            }
}

TEST_F(ListTotals, APageOfAQueryFollowsEveryWriteToItsBook)
{
    // Page 2 of a keyword query and of a plain one, as the administrator.
    const struct {
        std::string keyword;
    } queries[] = {{"乙"}, {""}};
    for (const auto &q : queries) {
        SCOPED_TRACE(q.keyword);
        // Page 2 at 5 rows per page, newest first, from 2025-01-01, income side.
        auto page2 = [&] { return journalPage(ledger.admin, "sr", "2025-01-01", "", q.keyword, {}, false, 2, 5); };
        auto expected = [&] { return journalOracle("sr", "2025-01-01", "", q.keyword, {}, false, 2, 5).dump(); };
        const Json before = page2();
        ASSERT_EQ(before.dump(), expected());
        // Asking again with no write in between must give the same page.
        EXPECT_EQ(page2().dump(), before.dump());

        // The administrator's own insert, of the newest row the query finds.
        std::map<QString, QString> newest = {{QStringLiteral("jdate"), QStringLiteral("2025-05-30")},
                                             {QStringLiteral("jcom"), QStringLiteral("乙方")},
                                             {QStringLiteral("jmoney"), QStringLiteral("1.25")}};
        // 2025-05-30 is later than every generated date, and "乙方" holds the keyword, so the new
        // row comes first and every later row, including page 2, moves down by one.
        const std::int64_t mine = ledger.addEntry(ledger.admin, newest);
        ASSERT_GT(mine, 0);
        const Json afterInsert = page2();
        EXPECT_EQ(afterInsert.dump(), expected());
        EXPECT_NE(afterInsert.dump(), before.dump());

        // Another user of the book changes and deletes rows of page 2.
        const std::int64_t shown = afterInsert["items"][0]["id"].get<std::int64_t>();
        {
            Database db = ledger.database();
            db.prepare("UPDATE journal SET jmoney = jmoney + 1, jother2 = '改过乙' WHERE id = ?1").bind(1, shown).run();
        }
        EXPECT_EQ(page2().dump(), expected());
        // The clerk's insert is another user's write; it moves page 2 again.
        const std::int64_t theirs = ledger.addEntry(clerk, newest);
        ASSERT_GT(theirs, 0);
        const Json afterTheirs = page2();
        EXPECT_EQ(afterTheirs.dump(), expected());
        EXPECT_NE(afterTheirs.dump(), afterInsert.dump());
        // Deleting both inserted rows through the service must bring the page back to what the
        // oracle gives.
        for (const std::int64_t id : {mine, theirs}) {
            const Json d = ledger.call(ledger.admin, QStringLiteral("Wjzblist.jzbdelete"),
                                       {QStringLiteral("id=%1").arg(id), QStringLiteral("jfid="),
                                        QStringLiteral("jmoney=1.25")});
            ASSERT_EQ(d["data"]["msg"], "delok");
        }
        EXPECT_EQ(page2().dump(), expected());
        // A write to another book leaves the page as it was.
        const std::int64_t elsewhere = ledger.addEntry(ledger.admin, {{QStringLiteral("fjzb"), QStringLiteral("b2")},
                                                                      {QStringLiteral("jdate"), QStringLiteral("2025-05-30")},
                                                                      {QStringLiteral("jcom"), QStringLiteral("乙方")}});
        // The "b2" row fails jzbnum = 'sys', so page 2 must not change.
        ASSERT_GT(elsewhere, 0);
        EXPECT_EQ(page2().dump(), expected());
    }
    // A receivable's page follows a settling entry of the journal.
    auto ysyfPage = [&] {
        // "Y" matches every yid; one record per page and page 3 select the record the asserts
        // below expect to be Y1.
        return ledger.call(ledger.admin, QStringLiteral("Wysyflist.getListpage"),
                           LedgerService::listFields({{QStringLiteral("xlike"), QStringLiteral("Y")},
                                                      {QStringLiteral("perpage"), QStringLiteral("1")},
                                                      {QStringLiteral("page"), QStringLiteral("3")}}))["data"];
    };
    const Json before = ysyfPage();
    ASSERT_EQ(before["items"].size(), 1u);
    ASSERT_EQ(before["items"][0]["yid"], "Y1");
    // The clerk's 10.00 entry settles Y1, so its paid amount must grow by exactly 10.
    ASSERT_GT(ledger.addEntry(clerk, {{QStringLiteral("jfid"), QStringLiteral("Y1")},
                                      {QStringLiteral("jmoney"), QStringLiteral("10.00")},
                                      {QStringLiteral("jdate"), QStringLiteral("2025-05-30")}}),
              0);
    const Json after = ysyfPage();
    EXPECT_DOUBLE_EQ(after["items"][0]["ysfmoney"].get<double>(), before["items"][0]["ysfmoney"].get<double>() + 10);
}

TEST_F(ListTotals, DeletingABookTakesItsTotalsWithIt)
{
    // This puts at least one "b2" row in the journal before the book is deleted.
    ledger.addEntry(ledger.admin, {{QStringLiteral("fjzb"), QStringLiteral("b2")}});
    Database db = ledger.database();
    std::int64_t book = 0;
    {
        Statement id = db.prepare("SELECT id FROM books WHERE jzbnum = 'b2'");
        ASSERT_TRUE(id.step());
        book = id.intAt(0);
    }
    // The book is deleted by its id in the books table, which the query above reads.
    const Json d = ledger.call(ledger.admin, QStringLiteral("Wusernum.delete"), {QStringLiteral("id=%1").arg(book)});
    ASSERT_EQ(d["data"]["xstatus"], "del");
    // The rows go in steps after the reply.
    auto left = [&](const char *table) {
        Statement st = db.prepare((std::string("SELECT count(*) FROM ") + table + " WHERE jzbnum = 'b2'").c_str());
        // Gives -1 if the count query returns no row.
        return st.step() ? st.intAt(0) : -1;
    };
    // Waits up to 200 × 25 ms, 5 seconds, for the journal's "b2" rows to be gone before checking
    // the other tables.
    for (int wait = 0; wait < 200 && left("journal") != 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Once the journal rows are gone, the rows of these three tables for the book must be gone as
    // well.
    for (const char *table : {"journal_search", "journal_days", "journal_groups"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(left(table), 0);
    }
}

} // namespace
