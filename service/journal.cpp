// The income and expense journal: "Wjzblist.getListpage", "wjzblist.jzbinsert",
// "wjzblist.jzbupdate" and "Wjzblist.jzbdelete".
#include "listquery.h"
#include "pictures.h"
#include "request.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace vemo::service {

namespace {

// Texts of the refusals below, sent back to the client as the message of a refused request.
const char *const kMsgNoView = "您没有【收支记账查看权限】，请联系您的账本管理员帮你开通权限。";
const char *const kMsgNoAdd = "你没有【收支记账增加权限】，请联系您的账本管理员分配权限。";
const char *const kMsgNoChange = "你没有【收支记账修改、删除权限】，请联系您的账本管理员分配权限。";
const char *const kMsgNoSettle = "你没有【应收应付修改、删除权限】，请联系您的账本管理员分配权限。";
const char *const kMsgNoEntry = "该记账不存在或已被删除";
const char *const kMsgBadKind = "记账类型不正确";
const char *const kMsgOtherKind = "记账类型与原记账不符";
const char *const kMsgOtherBook = "该记账不属于当前账套";
// Passed to requireChange and requireSamePlace: the right "2" an update or delete needs, and the
// texts for a missing right, another book and another kind.
const ChangeRules kChangeRules{"2", kMsgNoChange, kMsgOtherBook, kMsgOtherKind};
const char *const kMsgNoLeixing = "请输入或选择【科目】名";
const char *const kMsgNoBank = "请输入或选择【账户】名";

// Keys of the two conditions.
constexpr ConditionKey kConditionKeys[] = {
    {"jbank", "jbank", KeyKind::Text},       {"jleixing", "jleixing", KeyKind::Text},
    {"jxiangmu", "jxiangmu", KeyKind::Text}, {"jmark", "jmark", KeyKind::Text},
    {"jcom", "jcom", KeyKind::Text},         {"fname", "fname", KeyKind::Text},
    {"jmoney", "jmoney", KeyKind::Money},    {"jother1", "jother1", KeyKind::Text},
    {"jother2", "jother2", KeyKind::Text},
};

// Text fields of an entry.
constexpr TextField kTextFields[] = {
    {"jid", 80, "单号"},          {"jleixing", 150, "科目"}, {"jbank", 150, "账户"},
    {"jcom", 150, "单位/人员"},   {"jxiangmu", 150, "业务项目"}, {"jmark", 150, "标签"},
    {"jother1", 150, "备用"},     {"jother2", 200, "备注"},  {"jpicjson", 4000, "图片", "[]"},
    {"jfid", 100, "应收应付单号"},
};
// Positions in kTextFields, and so in EntryValues::texts and in the columns loadEntry reads; they
// hold only while that array keeps its order.
constexpr size_t kLeixing = 1, kBank = 2, kPicJson = 8, kJfid = 9; // indexes in kTextFields
// Ten fields, bound to placeholders 6 to 15 on insert, 4 to 13 on update, and read from columns 5
// to 14 by loadEntry.
constexpr size_t kTextFieldCount = std::size(kTextFields);

// The members of a list item, in the order of the journal record.
const char *const kItemColumns =
    "id, jid, jleixing, jmark, jcom, jmoney, jother1, jother2, jbank, fuser, fname, jdate, jxiangmu, jpicjson, jfid";

// What an insert or update stores, checked.
struct EntryValues {
    // Kept in kTextFields order, so the index constants above apply to it.
    std::vector<std::string> texts; // in the order of kTextFields
    std::string jdate;
    std::int64_t cents = 0;
};

// `stored`: the entry's values before an update; a field the request does
// not carry keeps them. Null for an insert, where missing texts are empty.
EntryValues entryValues(const Service::Request &request, const EntryValues *stored)
{
    EntryValues v;
    // Merging with the stored values comes first, so the checks below see what will be written: an
    // update that omits jleixing passes on the stored one, while one that sends it blank is
    // refused.
    v.texts = textFields(request, kTextFields, stored ? &stored->texts : nullptr);
    v.jdate = dateField(request, "jdate", stored ? &stored->jdate : nullptr);
    if (trimmed(v.texts[kLeixing]).empty())
        throw Refusal{CodeInvalid, kMsgNoLeixing};
    if (trimmed(v.texts[kBank]).empty())
        throw Refusal{CodeInvalid, kMsgNoBank};
    // The amount is read after the subject and account checks, so a missing one of those is the
    // refusal reported.
    v.cents = amountField(request, "jmoney", stored ? &stored->cents : nullptr);
    return v;
}

// One stored entry as the update and delete checks need it.
struct StoredEntry : RowOrigin {
    // Built in the same shape entryValues yields, so an update can pass it as the stored values.
    EntryValues values;
};

// Matching owner_id as well as id makes another owner's entry read as not found.
StoredEntry loadEntry(Database &db, const Session &session, std::int64_t id)
{
    // Columns 3 and 4 are jdate and jmoney; columns 5 to 14 follow kTextFields order exactly,
    // which the loop below relies on.
    Statement st = db.prepare(
        "SELECT jzbnum, fs2z, coalesce(fuser_id, 0), jdate, jmoney, jid, jleixing, jbank, jcom, jxiangmu, jmark, "
        "jother1, jother2, jpicjson, jfid FROM journal WHERE id = ?1 AND owner_id = ?2");
    st.bind(1, id).bind(2, session.ownerId);
    if (!st.step())
        throw Refusal{CodeNotFound, kMsgNoEntry};
    StoredEntry e;
    readOrigin(st, e);
    e.values.jdate = st.textAt(3);
    e.values.cents = st.intAt(4);
    for (size_t i = 0; i < kTextFieldCount; ++i)
        e.values.texts.push_back(st.textAt(int(5 + i)));
    return e;
}

// Uses the stored date and jfid, so an entry that settles now still needs right "5" to change or
// delete, even when an update clears its jfid.
void requireEntryChange(Database &db, const Session &session, const StoredEntry &entry)
{
    requireJournalChange(db, session, entry.jzbnum, entry.makerId, entry.values.jdate, entry.values.texts[kJfid]);
}

// Reads columns in kItemColumns order: id at 0, jid to jcom at 1 to 4, jmoney at 5 turned back
// from cents, the rest at 6 to 14.
Json itemOf(const Statement &st)
{
    Json item;
    item["id"] = st.intAt(0);
    static const char *const names[] = {"jid", "jleixing", "jmark", "jcom"};
    for (int i = 0; i < 4; ++i)
        item[names[i]] = st.textAt(1 + i);
    item["jmoney"] = centsAmount(st.intAt(5));
    static const char *const rest[] = {"jother1", "jother2", "jbank", "fuser", "fname", "jdate", "jxiangmu",
                                       "jpicjson", "jfid"};
    for (int i = 0; i < 9; ++i)
        item[rest[i]] = st.textAt(6 + i);
    return item;
}

// id breaks ties within a day, so rows keep one order across pages; dayTotalsPage relies on these
// same orders.
const char *const kNewestFirst = " ORDER BY jdate DESC, id DESC";
const char *const kOldestFirst = " ORDER BY jdate ASC, id ASC";

// A page of the entries of a date range alone: the count and sum come from
// the day totals, and the page starts on the day its first row falls on.
Json dayTotalsPage(Database &db, const SqlFilter &book, const std::string &from, const std::string &to, bool oldestFirst,
                   std::string_view pageText, std::string_view perPageText)
{
    SqlFilter range = book;
    addDateRange(range, "jdate", from, to);
    // journal_days holds one row per day with its entry count and total, so the count and sum need
    // no scan of entries.
    Statement days = db.prepare(("SELECT jdate, n, total FROM journal_days" + range.where()
                                 + (oldestFirst ? " ORDER BY jdate ASC" : " ORDER BY jdate DESC")).c_str());
    range.bindTo(days);
    std::int64_t rows = 0, sum = 0;
    while (days.step()) {
        rows += days.intAt(1);
        sum += days.intAt(2);
    }
    const std::int64_t perPage = perPageOf(perPageText);
    const PageWindow window = pageWindow(pageText, perPage, rows);
    Json items = Json::array();
    std::int64_t before = 0;
    // The days once more, to the one the page starts on: nothing is held
    // per day, however many the range has.
    days.reset();
    while (days.step()) {
        const std::string day = days.textAt(0);
        const std::int64_t n = days.intAt(1);
        // Whole days before the window are skipped: with days of 5, 7 and 4 rows, a window offset
        // of 10 and 10 a page, the first day is skipped (before 5) and the second is where the
        // page starts.
        if (before + n <= window.offset) {
            before += n;
            continue;
        }
        // The rows from that day on, less those of the day on earlier pages.
        SqlFilter tail = book;
        // Oldest first, the range runs from that day to `to`; newest first, from `from` down to
        // that day; either way it covers that day and everything after it in list order.
        addDateRange(tail, "jdate", oldestFirst ? day : from, oldestFirst ? to : day);
        Statement page = db.prepare((std::string("SELECT ") + kItemColumns + " FROM journal" + tail.where()
                                     + (oldestFirst ? kOldestFirst : kNewestFirst) + " LIMIT ? OFFSET ?").c_str());
        const int next = tail.bindTo(page);
        // In the example, OFFSET 10 - 5 = 5 skips the second day's first five rows, and LIMIT 10
        // takes its last two and all four of the third day.
        page.bind(next, perPage).bind(next + 1, window.offset - before);
        while (page.step())
            items.push_back(itemOf(page));
        // One query fills the page; when the offset passes every row, no day matches and the page
        // is empty.
        break;
    }
    return pageData(window, sum, std::move(items));
}

} // namespace

void requireJournalView(Database &db, const Session &session, const std::string &jzbnum)
{
    requireRight(session, "0", kMsgNoView);
    requireBook(db, session, jzbnum);
}

void requireJournalChange(Database &db, const Session &session, const std::string &jzbnum, std::int64_t makerId,
                          const std::string &jdate, const std::string &jfid)
{
    // The RowOrigin carries the book and maker, with its second member left empty.
    requireChange(db, session, RowOrigin{jzbnum, {}, makerId}, jdate, kChangeRules);
    // A settling entry also needs right "5".
    if (!jfid.empty())
        requireRight(session, "5", kMsgNoSettle);
}

Json Service::journalList(const Request &request, const Session *session)
{
    requireRight(*session, "0", kMsgNoView);
    const std::string &fs2z = directionOf(request, kMsgBadKind);
    const std::string &book = request.need("fjzb");
    const std::string from = request.get("sdate"), to = request.get("edate"), keyword = request.get("xlike");
    const std::string xkey1 = request.get("xkey1"), xkey2 = request.get("xkey2");
    // `place` is the book and side alone, used for the day totals; `filter` adds the date range,
    // keyword and conditions for a scan.
    SqlFilter place;
    place.add("owner_id = ?", {session->ownerId});
    place.add("jzbnum = ?", {book});
    place.add("fs2z = ?", {fs2z});
    SqlFilter filter = place;
    addDateRange(filter, "jdate", from, to);
    // A keyword alone is looked for in the entries' joined texts, which
    // hold no NUL byte between the fields.
    const bool searchOnly = xkey1.empty() && xkey2.empty() && keyword.find('\0') == std::string::npos;
    if (searchOnly)
        addKeyword(filter, keyword, std::array<std::string_view, 1>{"jtext"});
    else
        addKeyword(filter, keyword, Database::kSearchedJournalColumns);
    addCondition(filter, xkey1, kConditionKeys);
    addCondition(filter, xkey2, kConditionKeys);
    const bool oldestFirst = request.get("xsort") == "1";

    Database &db = database();
    Database::ReadTransaction tx(db);
    requireBook(db, *session, book);
    // With no keyword or condition, the page comes from the day totals and nothing goes through
    // the list cache.
    if (keyword.empty() && xkey1.empty() && xkey2.empty())
        return dayTotalsPage(db, place, from, to, oldestFirst, request.get("page"), request.get("perpage"));
    const std::string scan = std::string("SELECT id, jmoney FROM ") + (searchOnly ? "journal_search" : "journal")
                             + filter.where() + (oldestFirst ? kOldestFirst : kNewestFirst);
    // The key carries the user, side, dates, keyword, conditions and order, so that no two
    // different lists share cached rows.
    const std::string query = keyOf({"journal", std::to_string(session->userId), fs2z, from, to, keyword, xkey1, xkey2,
                                     oldestFirst ? "1" : "0"});
    const auto rows = listRows(db, m_listCache, *request.budget, session->ownerId, book, query, scan, filter);
    // The cached ids give the page's ids; each row is then fetched by id and built by itemOf.
    return idPage(db, *rows, request.get("page"), request.get("perpage"),
                  std::string("SELECT ") + kItemColumns + " FROM journal WHERE id = ?1", itemOf);
}

Json Service::journalInsert(const Request &request, const Session *session)
{
    // An entry that names a receivable or payable settles it: right "5"
    // in place of "1".
    const bool settles = !request.get("jfid").empty();
    if (settles)
        requireRight(*session, "5", kMsgNoSettle);
    else
        requireRight(*session, "1", kMsgNoAdd);
    const std::string &fs2z = directionOf(request, kMsgBadKind);
    const std::string &book = request.need("fjzb");
    EntryValues v = entryValues(request, nullptr);
    // Checked after entryValues so the month tested is the entry's own date.
    requireMonth(*session, v.jdate, kMsgNewMonth);

    Database &db = database();
    Database::Transaction tx(db);
    requireBook(db, *session, book);
    // The row does not exist yet, so the attachments are checked with id 0; the insertRow callback
    // holds them under the new id.
    v.texts[kPicJson] = keptAttachments(db, *session, {kHeldByJournal, 0, book}, v.texts[kPicJson]);
    if (settles)
        requireSettleTarget(db, *session, book, fs2z, v.texts[kJfid]);
    Statement st = db.prepare(
        "INSERT INTO journal (owner_id, jzbnum, fs2z, jdate, jmoney, jid, jleixing, jbank, jcom, jxiangmu, "
        "jmark, jother1, jother2, jpicjson, jfid, fuser, fname, created, fuser_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)");
    st.bind(1, session->ownerId).bind(2, book).bind(3, fs2z).bind(4, v.jdate).bind(5, v.cents);
    for (size_t i = 0; i < kTextFieldCount; ++i)
        st.bind(int(6 + i), v.texts[i]);
    st.bind(16, session->suser).bind(17, session->sname);
    st.bind(18, nowText()).bind(19, session->userId);
    return insertRow(db, st, tx, [&](std::int64_t id) {
        holdPictures(db, *session, {kHeldByJournal, id, book}, v.texts[kPicJson]);
    });
}

Json Service::journalUpdate(const Request &request, const Session *session)
{
    const std::int64_t id = recordId(request.need("id"), kMsgNoEntry);
    const std::string &fs2z = directionOf(request, kMsgBadKind);
    const std::string &book = request.need("fjzb");

    Database &db = database();
    Database::Transaction tx(db);
    // Loaded inside the write transaction, so the checks and the update see the same row.
    const StoredEntry entry = loadEntry(db, *session, id);
    requireEntryChange(db, *session, entry);
    requireSamePlace(entry, book, fs2z, kChangeRules);
    // Built only after the stored entry passed the checks above, with omitted fields keeping their
    // stored values.
    EntryValues v = entryValues(request, &entry.values);
    requireMonth(*session, v.jdate, kMsgNewMonth);
    // An entry that settles after the change also needs right "5".
    if (!v.texts[kJfid].empty()) {
        requireRight(*session, "5", kMsgNoSettle);
        // Checked against the stored book and side, which requireSamePlace has already matched to
        // the request's.
        requireSettleTarget(db, *session, entry.jzbnum, entry.fs2z, v.texts[kJfid]);
    }

    v.texts[kPicJson] = keptAttachments(db, *session, {kHeldByJournal, id, entry.jzbnum}, v.texts[kPicJson]);

    Statement st = db.prepare(
        "UPDATE journal SET jdate = ?2, jmoney = ?3, jid = ?4, jleixing = ?5, jbank = ?6, jcom = ?7, "
        "jxiangmu = ?8, jmark = ?9, jother1 = ?10, jother2 = ?11, jpicjson = ?12, jfid = ?13 WHERE id = ?1");
    st.bind(1, id).bind(2, v.jdate).bind(3, v.cents);
    for (size_t i = 0; i < kTextFieldCount; ++i)
        st.bind(int(4 + i), v.texts[i]);
    st.run();
    // Files are removed only after commit, so a failed update leaves the pictures the entry still
    // names on disk.
    const std::vector<std::string> dropped = holdPictures(db, *session, {kHeldByJournal, id, entry.jzbnum}, v.texts[kPicJson]);
    tx.commit();
    removeStoredFiles(m_dataDir, dropped);
    return okData("editok");
}

Json Service::journalDelete(const Request &request, const Session *session)
{
    const std::int64_t id = recordId(request.need("id"), kMsgNoEntry);
    Database &db = database();
    Database::Transaction tx(db);
    const StoredEntry entry = loadEntry(db, *session, id);
    requireEntryChange(db, *session, entry);
    // The row and its picture holds go together in one transaction; removeStoredFiles runs only
    // after commit.
    db.prepare("DELETE FROM journal WHERE id = ?1").bind(1, id).run();
    const std::vector<std::string> dropped = releasePictures(db, kHeldByJournal, id);
    tx.commit();
    removeStoredFiles(m_dataDir, dropped);
    return okData("delok");
}

} // namespace vemo::service
