// Statistics: grouped sums of the journal ("Wjzblist.getchart") and of the
// receivables and payables ("Wysyflist.getchartnew") of one account book.
#include "listquery.h"
#include "request.h"

#include <array>
#include <functional>
#include <vector>

namespace vemo::service {

namespace {

const char *const kMsgNoLedgerRight = "您没有【收支记账查看权限】，请联系您的账本管理员帮你开通权限。";
const char *const kMsgNoYsyfRight = "您没有【应收应付查看权限】，请联系您的账本管理员帮你开通权限。";
const char *const kMsgBadGroup = "统计方式不正确！";
const char *const kMsgBadDirection = "筛选条件不正确！";

// What one statistics method groups and filters by. Every SQL piece here
// is fixed text; what the client sends is only ever bound.
struct ChartKind {
    const char *dateColumn;
    std::vector<const char *> groups;           // group key per "xgroup" index
    // Per "xgroup" index, where the kept totals (owner_id, jzbnum, fs2z,
    // jdate, n, total) serve it without a keyword or condition: the table
    // and the group key in it, and the kind of journal_groups. Empty: none.
    std::vector<std::array<const char *, 3>> kept;
    std::vector<std::string_view> textColumns;  // searched by "xlike"
    std::vector<ConditionKey> conditionKeys;    // allowed in "xkey1"/"xkey2"
};

const ChartKind kJournalSpec{
    "jdate",
    {"jdate", "substr(jdate, 1, 7)", "jleixing", "jbank", "jcom", "jmark", "jxiangmu", "fname", "jother1"},
    {{"journal_days", "jdate", ""},
     {"journal_days", "substr(jdate, 1, 7)", ""},
     {"journal_groups", "gkey", "jleixing"},
     {"journal_groups", "gkey", "jbank"},
     {"journal_groups", "gkey", "jcom"},
     {"journal_groups", "gkey", "jmark"},
     {"journal_groups", "gkey", "jxiangmu"}},
    {std::begin(Database::kSearchedJournalColumns), std::end(Database::kSearchedJournalColumns)},
    {{"jbank", "jbank", KeyKind::Text},
     {"jcom", "jcom", KeyKind::Text},
     {"jxiangmu", "jxiangmu", KeyKind::Text},
     {"fname", "fname", KeyKind::Text},
     {"jmark", "jmark", KeyKind::Text},
     {"jother2", "jother2", KeyKind::Text},
     {"jother1", "jother1", KeyKind::Text}},
};

const ChartKind kYsyfSpec{
    "y.ydate",
    {"y.ydate", "substr(y.ydate, 1, 7)", "y.yleixing", "y.ycom", "y.yxiangmu", "y.ypeople", "y.fname"},
    {},
    {"y.yid", "y.yleixing", "y.ycom", "y.yxiangmu", "y.ypeople", "y.yother1", "y.fname"},
    {{"yleixing", "y.yleixing", KeyKind::Text},
     {"yxiangmu", "y.yxiangmu", KeyKind::Text},
     {"ycom", "y.ycom", KeyKind::Text},
     {"fname", "y.fname", KeyKind::Text},
     {"ypeople", "y.ypeople", KeyKind::Text},
     {"yother1", "y.yother1", KeyKind::Text}},
};

// The fields both methods share, checked: the grouping's key, the
// direction (0 all, 1 income or receivables, 2 expense or payables) and the
// book; the date range, keyword and conditions go into the filter.
struct ChartRequest {
    std::string group;
    size_t groupIndex = 0;
    bool plain = false; // no keyword and no condition
    int direction = 0;
    std::string book;
};

ChartRequest readChartRequest(const Service::Request &request, const Session &session, const ChartKind &kind,
                              const char *prefix, SqlFilter &filter)
{
    ChartRequest r;
    r.book = request.need("fjzb");
    filter.add(std::string(prefix) + "owner_id = ?", {session.ownerId});
    filter.add(std::string(prefix) + "jzbnum = ?", {r.book});
    const std::string &group = request.need("xgroup");
    if (group.size() != 1 || group[0] < '0' || size_t(group[0] - '0') >= kind.groups.size())
        throw Refusal{CodeInvalid, kMsgBadGroup};
    r.groupIndex = size_t(group[0] - '0');
    r.group = kind.groups[r.groupIndex];
    // A missing "fs2z" counts as all.
    const std::string direction = request.get("fs2z", "0");
    if (direction != "0" && direction != "1" && direction != "2")
        throw Refusal{CodeInvalid, kMsgBadDirection};
    r.direction = direction[0] - '0';
    if (r.direction)
        filter.add(std::string(prefix) + "fs2z = ?", {std::string(r.direction == 1 ? "sr" : "zc")});
    addDateRange(filter, kind.dateColumn, request.need("sdate"), request.need("edate"));
    addKeyword(filter, request.get("xlike"), kind.textColumns);
    addCondition(filter, request.get("xkey1"), kind.conditionKeys);
    addCondition(filter, request.get("xkey2"), kind.conditionKeys);
    r.plain = request.get("xlike").empty() && request.get("xkey1").empty() && request.get("xkey2").empty();
    return r;
}

// The reply of a grouped query: one item per row. `lead` binds the
// parameters that come before the filter's.
Json groupedItems(const Service::Request &request, Database &db, const Session &session, const std::string &book,
                  const std::string &sql, const SqlFilter &filter, const std::function<int(Statement &)> &lead,
                  const std::function<Json(const Statement &)> &itemOf)
{
    Database::ReadTransaction tx(db);
    requireBook(db, session, book);
    Statement st = db.prepare(sql.c_str());
    filter.bindTo(st, lead(st));
    Json d = okData("ok");
    writeItems(request, st, itemOf, d);
    return d;
}

} // namespace

Json Service::journalChart(const Request &request, const Session *session)
{
    requireRight(*session, "0", kMsgNoLedgerRight);
    SqlFilter filter;
    const ChartRequest r = readChartRequest(request, *session, kJournalSpec, "", filter);
    // The kept totals carry the columns of the filter of a date range.
    std::string key = r.group, amount = "jmoney", table = "journal";
    if (r.plain && r.groupIndex < kJournalSpec.kept.size()) {
        const auto &[keptTable, keptKey, kind] = kJournalSpec.kept[r.groupIndex];
        table = keptTable;
        key = keptKey;
        amount = "total";
        if (*kind)
            filter.add("kind = ?", {std::string(kind)});
    }
    const std::string sql = "SELECT " + key + " AS k, SUM(CASE WHEN fs2z = 'sr' THEN " + amount
                            + " ELSE 0 END), SUM(CASE WHEN fs2z = 'zc' THEN " + amount + " ELSE 0 END) FROM " + table
                            + filter.where() + " GROUP BY k ORDER BY k";
    return groupedItems(
        request, database(), *session, r.book, sql, filter, [](Statement &) { return 1; },
        [](const Statement &st) {
            Json item;
            item["xtitle"] = st.textAt(0);
            item["srmoney"] = centsAmount(st.intAt(1));
            item["zcmoney"] = centsAmount(st.intAt(2));
            return item;
        });
}

Json Service::ysyfChart(const Request &request, const Session *session)
{
    requireRight(*session, "3", kMsgNoYsyfRight);
    SqlFilter filter;
    const ChartRequest r = readChartRequest(request, *session, kYsyfSpec, "y.", filter);
    // What a record has been paid: the journal entries of its book that
    // settle it (its number in "jfid"), as a positive amount for either
    // direction (payables are settled by expenses, which are negative).
    const std::string sql =
        "SELECT " + r.group
        + " AS k, SUM(CASE WHEN y.fs2z = 'sr' THEN y.ymoney ELSE 0 END),"
          " SUM(CASE WHEN y.fs2z = 'zc' THEN y.ymoney ELSE 0 END),"
          " SUM(CASE WHEN y.fs2z = 'sr' THEN COALESCE(p.total, 0) ELSE 0 END),"
          " SUM(CASE WHEN y.fs2z = 'zc' THEN -COALESCE(p.total, 0) ELSE 0 END)"
          " FROM ysyf y LEFT JOIN (SELECT jfid, SUM(jmoney) AS total FROM journal"
          " WHERE owner_id = ? AND jzbnum = ? AND jfid <> '' GROUP BY jfid) p ON p.jfid = y.yid"
        + filter.where() + " GROUP BY k ORDER BY k";
    const std::int64_t owner = session->ownerId;
    const std::string book = r.book;
    return groupedItems(
        request, database(), *session, r.book, sql, filter,
        [owner, book](Statement &st) {
            st.bind(1, owner).bind(2, book);
            return 3;
        },
        [](const Statement &st) {
            const std::int64_t yskuan = st.intAt(1), yfkuan = st.intAt(2), ysfu = st.intAt(3), yffu = st.intAt(4);
            Json item;
            item["xtitle"] = st.textAt(0);
            item["ysmoney"] = centsAmount(yskuan - ysfu);
            item["yfmoney"] = centsAmount(yfkuan - yffu);
            item["yskuan"] = centsAmount(yskuan);
            item["yfkuan"] = centsAmount(yfkuan);
            item["ysfu"] = centsAmount(ysfu);
            item["yffu"] = centsAmount(yffu);
            return item;
        });
}

} // namespace vemo::service
