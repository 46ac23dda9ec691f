// Lookup lists: "Wfenlei.getlist", "Wfenlei.insert", "Wfenlei.update" and
// "Wfenlei.delete".
#include "listquery.h"
#include "request.h"

#include <algorithm>

namespace vemo::service {

namespace {

const char *const kMsgBadKind = "不支持的分类类型";
const char *const kMsgNoValue = "该分类不存在或已被删除";
const char *const kMsgOtherBook = "该分类不属于当前账套";
const char *const kMsgNoName = "请填写完整再保存";
const char *const kMsgLongName = "名称最多80个字";
const char *const kMsgNoWrite = "你没有【记账增加、修改权限】，不能维护分类，请联系您的账本管理员分配权限。";

// The limit is tested with charCount rather than with the byte size of the UTF-8 text.
constexpr qsizetype kMaxName = 80;

// The kinds of list the editors open.
constexpr std::string_view kKinds[] = {"srleixing", "zcleixing", "xiangmu", "com",     "jbank",
                                       "jmark",     "jother1",   "jother2", "ypeople", "yother1"};

const std::string &kindOf(const Service::Request &request)
{
    // The reference points into the request itself and lives as long as it does; only the kinds in
    // kKinds get through, so the ftype bound in the queries is always one of them.
    const std::string &ftype = request.need("ftype");
    if (std::find(std::begin(kKinds), std::end(kKinds), ftype) == std::end(kKinds))
        throw Refusal{CodeInvalid, kMsgBadKind};
    return ftype;
}

// Those who may write entries of either ledger maintain the lists their
// editors pick from.
void requireWriter(const Session &session)
{
    if (!opensEditor(session))
        throw Refusal{CodeForbidden, kMsgNoWrite};
}

const std::string &nameOf(const Service::Request &request)
{
    const std::string &fname = request.need("fname");
    // A name of blanks alone is refused, yet the untrimmed text is what gets stored and answered.
    if (trimmed(fname).empty())
        throw Refusal{CodeInvalid, kMsgNoName};
    if (charCount(fname) > kMaxName)
        throw Refusal{CodeInvalid, kMsgLongName};
    return fname;
}

struct StoredValue {
    std::string jzbnum, fname;
};

StoredValue loadValue(Database &db, const Session &session, std::int64_t id)
{
    // The owner_id filter makes another owner's row look absent, with the same not-found refusal
    // as a deleted one; requireBook then checks the session against the row's own book, not the
    // one the request names.
    Statement st = db.prepare("SELECT jzbnum, fname FROM fenlei WHERE id = ?1 AND owner_id = ?2");
    st.bind(1, id).bind(2, session.ownerId);
    if (!st.step())
        throw Refusal{CodeNotFound, kMsgNoValue};
    StoredValue v{st.textAt(0), st.textAt(1)};
    requireBook(db, session, v.jzbnum);
    return v;
}

Json changed(const char *xstatus, std::int64_t id, const std::string &fname)
{
    Json d = okData("操作成功");
    d["xstatus"] = xstatus;
    // The id goes out as a string, as it does in the list items.
    d["id"] = std::to_string(id);
    d["fname"] = fname;
    return d;
}

} // namespace

Json Service::lookupList(const Request &request, const Session *session)
{
    const std::string &ftype = kindOf(request);
    const std::string &book = request.need("jzb");
    Database &db = database();
    // The read transaction lets the book check and the list query see one state of the file,
    // without taking the write lock.
    Database::ReadTransaction tx(db);
    requireBook(db, *session, book);
    Statement st = db.prepare(
        "SELECT id, fname, fuser FROM fenlei WHERE owner_id = ?1 AND jzbnum = ?2 AND ftype = ?3 ORDER BY id");
    st.bind(1, session->ownerId).bind(2, book).bind(3, ftype);
    Json d = okData("ok");
    writeItems(
        request, st,
        [](const Statement &row) {
            Json item;
            item["id"] = std::to_string(row.intAt(0));
            item["fname"] = row.textAt(1);
            item["fuser"] = row.textAt(2);
            return item;
        },
        d);
    return d;
}

Json Service::lookupInsert(const Request &request, const Session *session)
{
    // Permission and input are checked before the Transaction, so a refused request never waits
    // its turn in the writer queue.
    requireWriter(*session);
    const std::string &ftype = kindOf(request);
    const std::string &book = request.need("jzb");
    const std::string &fname = nameOf(request);
    Database &db = database();
    Database::Transaction tx(db);
    requireBook(db, *session, book);
    db.prepare("INSERT INTO fenlei (owner_id, jzbnum, ftype, fname, fuser) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, session->ownerId)
        .bind(2, book)
        .bind(3, ftype)
        .bind(4, fname)
        .bind(5, session->suser)
        .run();
    // Read while this writer's turn is still held, so it is the id of the row just inserted.
    const std::int64_t id = db.lastInsertId();
    tx.commit();
    return changed("add", id, fname);
}

Json Service::lookupUpdate(const Request &request, const Session *session)
{
    requireWriter(*session);
    const std::int64_t id = recordId(request.need("id"), kMsgNoValue);
    const std::string &book = request.need("jzb");
    const std::string &fname = nameOf(request);
    Database &db = database();
    Database::Transaction tx(db);
    const StoredValue stored = loadValue(db, *session, id);
    // The row must belong to the book the editor names; a value cannot be moved to another book
    // this way.
    if (stored.jzbnum != book)
        throw Refusal{CodeInvalid, kMsgOtherBook};
    // Matching by id alone is enough, because loadValue checked owner and book inside this same
    // transaction.
    db.prepare("UPDATE fenlei SET fname = ?2 WHERE id = ?1").bind(1, id).bind(2, fname).run();
    tx.commit();
    return changed("edit", id, fname);
}

Json Service::lookupDelete(const Request &request, const Session *session)
{
    requireWriter(*session);
    const std::int64_t id = recordId(request.need("id"), kMsgNoValue);
    Database &db = database();
    Database::Transaction tx(db);
    const StoredValue stored = loadValue(db, *session, id);
    // The earlier loadValue in this transaction has already checked ownership and book access, so
    // the delete matches by id alone.
    db.prepare("DELETE FROM fenlei WHERE id = ?1").bind(1, id).run();
    tx.commit();
    // The name answered is the stored one, since a delete request carries no name.
    return changed("del", id, stored.fname);
}

} // namespace vemo::service
