// Receivables and payables: "Wysyflist.getListpage", "wysyflist.jzbinsert",
// "wysyflist.jzbupdate" and "Wysyflist.jzbdelete".
//
// What has been received or paid on a record is never stored: it is the
// sum of the journal entries of the same book and side whose "jfid" is the
// record's "yid", read in whole cents with every list.
#include "listquery.h"
#include "pictures.h"
#include "request.h"

#include <string>
#include <vector>

namespace vemo::service {

namespace {

const char *const kMsgNoView = "您没有【应收应付查看权限】，请联系您的账本管理员帮你开通权限。";
const char *const kMsgNoAdd = "你没有【应收应付增加权限】，请联系您的账本管理员分配权限。";
const char *const kMsgNoChange = "你没有【应收应付修改、删除权限】，请联系您的账本管理员分配权限。";
const char *const kMsgNoRecord = "该应收应付记录不存在或已被删除";
const char *const kMsgBadKind = "应收应付类型不正确";
const char *const kMsgOtherKind = "应收应付类型与原记录不符";
const char *const kMsgOtherBook = "该记录不属于当前账套";
// The right code and refusal texts that requireChange and requireSamePlace use for updates and
// deletes.
const ChangeRules kChangeRules{"5", kMsgNoChange, kMsgOtherBook, kMsgOtherKind};
const char *const kMsgNoNumber = "请输入单号";
const char *const kMsgNumberTaken = "该单号在当前账套中已存在，请换一个单号";
const char *const kMsgSettledRenumber = "该记录已有还款记账，不能修改单号";
const char *const kMsgSettledDelete = "该记录已有还款记账，不能删除，请先删除它的还款记账";
const char *const kMsgNoTarget = "要还款的应收应付记录不存在，或不属于当前账套";
const char *const kMsgNoCom = "请输入或选择【单位/人员】";
const char *const kMsgBadHuanqing = "还款状态不正确";

// Columns a client may name in xkey1 and xkey2 of the list.
constexpr ConditionKey kConditionKeys[] = {
    {"yleixing", "yleixing", KeyKind::Text}, {"ycom", "ycom", KeyKind::Text},
    {"fname", "fname", KeyKind::Text},       {"yxiangmu", "yxiangmu", KeyKind::Text},
    {"ypeople", "ypeople", KeyKind::Text},   {"yother1", "yother1", KeyKind::Text},
};

// Columns the list's xlike keyword is searched in.
constexpr std::string_view kKeywordColumns[] = {"yid", "yleixing", "ycom", "yxiangmu", "ypeople", "yother1", "fname"};

// The editable texts in a fixed order: loadRecord reads them from columns 6 to 12, the insert
// binds them to parameters 7 to 13 and the update to 5 to 11. A field added here needs all three
// changed and kYid, kYcom and kPicJson kept in step.
constexpr TextField kTextFields[] = {
    {"yid", 80, "单号"},           {"yleixing", 150, "科目"}, {"yxiangmu", 150, "业务项目"},
    {"ycom", 150, "单位/人员"},    {"ypeople", 150, "经手人"}, {"yother1", 200, "备注"},
    {"ypicjson", 4000, "图片", "[]"},
};
// Positions in kTextFields: yid is 0, ycom 3, ypicjson 6.
constexpr size_t kYid = 0, kYcom = 3, kPicJson = 6;
constexpr size_t kTextFieldCount = std::size(kTextFields);

struct RecordValues {
    std::vector<std::string> texts; // in the order of kTextFields
    std::string ydate, ylastdate;
    // The amount in whole cents, as amountField gives it.
    std::int64_t cents = 0;
};

// `stored`: the record before an update; a field the request does not
// carry keeps its value. Null for an insert.
RecordValues recordValues(const Service::Request &request, const RecordValues *stored)
{
    RecordValues v;
    v.texts = textFields(request, kTextFields, stored ? &stored->texts : nullptr);
    v.ydate = dateField(request, "ydate", stored ? &stored->ydate : nullptr);
    v.ylastdate = dateField(request, "ylastdate", stored ? &stored->ylastdate : nullptr);
    // The checks run in this order, so a request lacking both ycom and the number is refused for
    // ycom, and one whose amount fails is refused before the number is looked at; a value of
    // blanks only counts as empty.
    if (trimmed(v.texts[kYcom]).empty())
        throw Refusal{CodeInvalid, kMsgNoCom};
    v.cents = amountField(request, "ymoney", stored ? &stored->cents : nullptr);
    if (trimmed(v.texts[kYid]).empty())
        throw Refusal{CodeInvalid, kMsgNoNumber};
    return v;
}

struct StoredRecord : RowOrigin {
    RecordValues values;
};

StoredRecord loadRecord(Database &db, const Session &session, std::int64_t id)
{
    // The owner_id condition makes another owner's id look like a missing record; fuser_id becomes
    // 0 when the row has none.
    Statement st = db.prepare("SELECT jzbnum, fs2z, coalesce(fuser_id, 0), ydate, ylastdate, ymoney, yid, yleixing, "
                              "yxiangmu, ycom, ypeople, yother1, ypicjson FROM ysyf WHERE id = ?1 AND owner_id = ?2");
    st.bind(1, id).bind(2, session.ownerId);
    if (!st.step())
        throw Refusal{CodeNotFound, kMsgNoRecord};
    StoredRecord r;
    readOrigin(st, r);
    r.values.ydate = st.textAt(3);
    r.values.ylastdate = st.textAt(4);
    r.values.cents = st.intAt(5);
    // Columns 6 to 12 land in texts in kTextFields order, from yid to ypicjson.
    for (size_t i = 0; i < kTextFieldCount; ++i)
        r.values.texts.push_back(st.textAt(int(6 + i)));
    return r;
}

// True when journal entries settle the record numbered `yid`.
bool isSettled(Database &db, const Session &session, const StoredRecord &record)
{
    // Matches on the same owner, number, book and side as the paid sum of the list, so a record
    // counts as settled when any entry stands behind that sum.
    Statement st = db.prepare(
        "SELECT EXISTS (SELECT 1 FROM journal WHERE owner_id = ?1 AND jfid = ?2 AND jzbnum = ?3 AND fs2z = ?4)");
    st.bind(1, session.ownerId).bind(2, record.values.texts[kYid]).bind(3, record.jzbnum).bind(4, record.fs2z);
    // An EXISTS query always yields one row, so the result of step is not checked.
    st.step();
    return st.intAt(0) != 0;
}

void requireFreeNumber(Database &db, const Session &session, const std::string &jzbnum, const std::string &yid,
                       std::int64_t exceptId)
{
    // The number must be unique in the book across both sides, as the query ignores fs2z; an
    // update passes its own id so that keeping its number is no clash.
    Statement st = db.prepare("SELECT EXISTS (SELECT 1 FROM ysyf WHERE owner_id = ?1 AND jzbnum = ?2 AND yid = ?3 "
                              "AND id <> ?4)");
    st.bind(1, session.ownerId).bind(2, jzbnum).bind(3, yid).bind(4, exceptId);
    st.step();
    if (st.intAt(0))
        throw Refusal{CodeInvalid, kMsgNumberTaken};
}

// The members of a list item in the record's order, from a row of the
// list query below.
Json itemOf(const Statement &st)
{
    // Column indexes follow the select list of ysyfList: 0 id, 1 to 3 yid, yleixing and ycom, 4
    // ymoney, 5 to 10 yother1 through ypicjson, 11 ylastdate, 12 ypeople, 13 paid.
    Json item;
    item["id"] = st.intAt(0);
    static const char *const names[] = {"yid", "yleixing", "ycom"};
    for (int i = 0; i < 3; ++i)
        item[names[i]] = st.textAt(1 + i);
    const std::int64_t amount = st.intAt(4);
    const std::int64_t paid = st.intAt(13);
    item["ymoney"] = centsAmount(amount);
    static const char *const rest[] = {"yother1", "yxiangmu", "fuser", "fname", "ydate", "ypicjson"};
    for (int i = 0; i < 6; ++i)
        item[rest[i]] = st.textAt(5 + i);
    item["ysfmoney"] = centsAmount(paid);
    // The remaining amount: 10000 cents owed with 2500 paid gives 7500; an overpayment makes it
    // negative.
    item["yyumoney"] = centsAmount(amount - paid);
    item["ylastdate"] = st.textAt(11);
    item["ypeople"] = st.textAt(12);
    return item;
}

} // namespace

void requireYsyfView(Database &db, const Session &session, const std::string &jzbnum)
{
    requireRight(session, "3", kMsgNoView);
    requireBook(db, session, jzbnum);
}

// Right "5", the book, the maker unless "99", the month unless "7".
void requireYsyfChange(Database &db, const Session &session, const std::string &jzbnum, std::int64_t makerId,
                       const std::string &ydate)
{
    requireChange(db, session, RowOrigin{jzbnum, {}, makerId}, ydate, kChangeRules);
}

void requireSettleTarget(Database &db, const Session &session, const std::string &jzbnum, const std::string &fs2z,
                         const std::string &yid)
{
    // Refuses unless a record of this owner, book and side carries the number yid.
    Statement st = db.prepare(
        "SELECT EXISTS (SELECT 1 FROM ysyf WHERE owner_id = ?1 AND jzbnum = ?2 AND fs2z = ?3 AND yid = ?4)");
    st.bind(1, session.ownerId).bind(2, jzbnum).bind(3, fs2z).bind(4, yid);
    st.step();
    if (!st.intAt(0))
        throw Refusal{CodeInvalid, kMsgNoTarget};
}

Json Service::ysyfList(const Request &request, const Session *session)
{
    requireRight(*session, "3", kMsgNoView);
    const std::string &fs2z = directionOf(request, kMsgBadKind);
    const std::string &book = request.need("fjzb");
    SqlFilter filter;
    filter.add("y.owner_id = ?", {session->ownerId});
    filter.add("y.jzbnum = ?", {book});
    filter.add("y.fs2z = ?", {fs2z});
    addDateRange(filter, "y.ydate", request.get("sdate"), request.get("edate"));
    addKeyword(filter, request.get("xlike"), kKeywordColumns);
    addCondition(filter, request.get("xkey1"), kConditionKeys);
    addCondition(filter, request.get("xkey2"), kConditionKeys);
    // huanqing 0 or empty lists all, 1 those with something left (ymoney <> paid, overpaid ones
    // too), 2 those paid exactly: 5000 owed with 5000 paid shows under 2, with 6000 paid under 1.
    const std::string huanqing = request.get("huanqing", "0");
    std::string settled;
    if (huanqing == "1")
        settled = " WHERE ymoney <> paid";
    else if (huanqing == "2")
        settled = " WHERE ymoney = paid";
    else if (huanqing != "0" && !huanqing.empty())
        throw Refusal{CodeInvalid, kMsgBadHuanqing};
    // xsort "1" sorts oldest first, any other value newest first; id breaks ties within one day so
    // pages keep a stable order.
    const char *const order = request.get("xsort") == "1" ? " ORDER BY ydate ASC, id ASC" : " ORDER BY ydate DESC, id DESC";

    // Expense entries are stored negative: a payable's paid amount is the
    // negated sum of its settling entries.
    const std::string sign = fs2z == "sr" ? "" : "-";
    const std::string columns =
        "SELECT y.id, y.yid, y.yleixing, y.ycom, y.ymoney, y.yother1, y.yxiangmu, y.fuser, y.fname, "
        "y.ydate, y.ypicjson, y.ylastdate, y.ypeople, " + sign +
        "coalesce((SELECT sum(j.jmoney) FROM journal j WHERE j.owner_id = y.owner_id AND j.jfid = y.yid "
        "AND j.jzbnum = y.jzbnum AND j.fs2z = y.fs2z), 0) AS paid FROM ysyf y";
    // The filter sits inside the CTE so that the outer WHERE can test the computed paid; the scan
    // yields each matching id with its remainder, in the chosen order.
    const std::string scan = "WITH r AS (" + columns + filter.where() + ") SELECT id, ymoney - paid FROM r" + settled
                             + order;
    // The key takes the user, side, every filter input and the order but not page or perpage, so
    // the pages of one listing share a key.
    const std::string query = keyOf({"ysyf", std::to_string(session->userId), fs2z, request.get("sdate"),
                                     request.get("edate"), request.get("xlike"), request.get("xkey1"),
                                     request.get("xkey2"), huanqing, order});

    Database &db = database();
    Database::ReadTransaction tx(db);
    requireBook(db, *session, book);
    const auto rows = listRows(db, m_listCache, *request.budget, session->ownerId, book, query, scan, filter);
    // Items are read by id through the same column list, so paid and remaining are computed as in
    // the scan; itemOf turns each row into an item.
    return idPage(db, *rows, request.get("page"), request.get("perpage"), columns + " WHERE y.id = ?1", itemOf);
}

Json Service::ysyfInsert(const Request &request, const Session *session)
{
    requireRight(*session, "4", kMsgNoAdd);
    const std::string &fs2z = directionOf(request, kMsgBadKind);
    const std::string &book = request.need("fjzb");
    RecordValues v = recordValues(request, nullptr);
    // The month of the new date is checked before any database work.
    requireMonth(*session, v.ydate, kMsgNewMonth);

    Database &db = database();
    Database::Transaction tx(db);
    requireBook(db, *session, book);
    // The new row has no id yet, so attachments are checked with id 0 and held only in the
    // insertRow callback, once the id is known.
    v.texts[kPicJson] = keptAttachments(db, *session, {kHeldByYsyf, 0, book}, v.texts[kPicJson]);
    requireFreeNumber(db, *session, book, v.texts[kYid], 0);
    Statement st = db.prepare(
        "INSERT INTO ysyf (owner_id, jzbnum, fs2z, ydate, ylastdate, ymoney, yid, yleixing, yxiangmu, ycom, "
        "ypeople, yother1, ypicjson, fuser, fname, created, fuser_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    st.bind(1, session->ownerId).bind(2, book).bind(3, fs2z).bind(4, v.ydate).bind(5, v.ylastdate).bind(6, v.cents);
    for (size_t i = 0; i < kTextFieldCount; ++i)
        st.bind(int(7 + i), v.texts[i]);
    // fuser, fname and fuser_id record the maker, whose id requireChange later reads back through
    // loadRecord.
    st.bind(14, session->suser).bind(15, session->sname);
    st.bind(16, nowText()).bind(17, session->userId);
    return insertRow(db, st, tx, [&](std::int64_t id) {
        holdPictures(db, *session, {kHeldByYsyf, id, book}, v.texts[kPicJson]);
    });
}

Json Service::ysyfUpdate(const Request &request, const Session *session)
{
    const std::int64_t id = recordId(request.need("id"), kMsgNoRecord);
    const std::string &fs2z = directionOf(request, kMsgBadKind);
    const std::string &book = request.need("fjzb");

    Database &db = database();
    Database::Transaction tx(db);
    const StoredRecord record = loadRecord(db, *session, id);
    // Both months must be allowed: the stored date here, the new one at requireMonth below.
    requireChange(db, *session, record, record.values.ydate, kChangeRules);
    // Book and side must match the request, since the update below never changes them.
    requireSamePlace(record, book, fs2z, kChangeRules);
    RecordValues v = recordValues(request, &record.values);
    requireMonth(*session, v.ydate, kMsgNewMonth);
    // Settling entries find the record by its number, so renumbering a settled record would drop
    // them from its paid sum; an unchanged number skips both checks.
    if (v.texts[kYid] != record.values.texts[kYid]) {
        if (isSettled(db, *session, record))
            throw Refusal{CodeInvalid, kMsgSettledRenumber};
        requireFreeNumber(db, *session, record.jzbnum, v.texts[kYid], id);
    }

    v.texts[kPicJson] = keptAttachments(db, *session, {kHeldByYsyf, id, record.jzbnum}, v.texts[kPicJson]);

    Statement st = db.prepare("UPDATE ysyf SET ydate = ?2, ylastdate = ?3, ymoney = ?4, yid = ?5, yleixing = ?6, "
                              "yxiangmu = ?7, ycom = ?8, ypeople = ?9, yother1 = ?10, ypicjson = ?11 WHERE id = ?1");
    st.bind(1, id).bind(2, v.ydate).bind(3, v.ylastdate).bind(4, v.cents);
    for (size_t i = 0; i < kTextFieldCount; ++i)
        st.bind(int(5 + i), v.texts[i]);
    st.run();
    // Files no longer referenced come back as names and are removed only after commit, so a failed
    // commit leaves them on disk.
    const std::vector<std::string> dropped = holdPictures(db, *session, {kHeldByYsyf, id, record.jzbnum}, v.texts[kPicJson]);
    tx.commit();
    removeStoredFiles(m_dataDir, dropped);
    return okData("editok");
}

Json Service::ysyfDelete(const Request &request, const Session *session)
{
    const std::int64_t id = recordId(request.need("id"), kMsgNoRecord);
    Database &db = database();
    Database::Transaction tx(db);
    const StoredRecord record = loadRecord(db, *session, id);
    requireChange(db, *session, record, record.values.ydate, kChangeRules);
    // A settled record cannot be deleted while its entries still carry its number; they must be
    // deleted first.
    if (isSettled(db, *session, record))
        throw Refusal{CodeInvalid, kMsgSettledDelete};
    db.prepare("DELETE FROM ysyf WHERE id = ?1").bind(1, id).run();
    const std::vector<std::string> dropped = releasePictures(db, kHeldByYsyf, id);
    tx.commit();
    removeStoredFiles(m_dataDir, dropped);
    return okData("delok");
}

} // namespace vemo::service
