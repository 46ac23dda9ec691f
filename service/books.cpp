// Account-book methods: list, insert, update and delete with member lists.
#include "pictures.h"
#include "request.h"
#include "secrets.h"

#include <chrono>
#include <set>
#include <vector>

namespace vemo::service {

namespace {

struct Member {
    std::int64_t id;
    std::string suser;
};

// The member list "name,name," as sub-users of the account, in the order
// given, each once. Refuses a name that is no sub-user of the account.
std::vector<Member> membersOf(Database &db, const std::string &list, std::int64_t owner)
{
    std::vector<Member> out;
    std::set<std::int64_t> seen;
    size_t start = 0;
    while (start < list.size()) {
        const size_t end = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        Statement st = db.prepare("SELECT id, suser FROM users WHERE suser = ?1 AND parent_id = ?2");
        st.bind(1, name).bind(2, owner);
        if (!st.step())
            throw Refusal{CodeInvalid, "账套成员【" + name + "】不是你的子用户！"};
        if (seen.insert(st.intAt(0)).second)
            out.push_back({st.intAt(0), st.textAt(1)});
    }
    return out;
}

std::string memberText(const std::vector<Member> &members)
{
    std::string out;
    for (const Member &m : members)
        out += m.suser + ",";
    return out;
}

void setMembers(Database &db, std::int64_t book, const std::vector<Member> &members)
{
    db.prepare("DELETE FROM book_members WHERE book_id = ?1").bind(1, book).run();
    for (const Member &m : members)
        db.prepare("INSERT INTO book_members (book_id, user_id) VALUES (?1, ?2)").bind(1, book).bind(2, m.id).run();
}

// The stored member list of a book, in the order the members were given.
std::string storedMembers(Database &db, std::int64_t book)
{
    Statement st = db.prepare("SELECT u.suser FROM book_members m JOIN users u ON u.id = m.user_id "
                              "WHERE m.book_id = ?1 ORDER BY m.rowid");
    st.bind(1, book);
    std::string out;
    while (st.step())
        out += st.textAt(0) + ",";
    return out;
}

struct BookText {
    std::string name, other, members;
};

BookText bookFields(const Service::Request &request)
{
    BookText b{request.need("jzbname"), request.need("jzbother"), request.need("jzbuser")};
    if (trimmed(b.name).empty())
        throw Refusal{CodeInvalid, "请填写完整再保存"};
    if (charCount(b.name) > 60)
        throw Refusal{CodeInvalid, "账套名称太长啦，最多60位！"};
    if (charCount(b.other) > 60)
        throw Refusal{CodeInvalid, "账套备注太长啦，最多60位！"};
    return b;
}

// The id of a stored book of the account; "0" is the main book.
std::int64_t bookId(Database &db, const std::string &id, std::int64_t owner, const char *mainBookMessage)
{
    if (id == "0")
        throw Refusal{CodeForbidden, mainBookMessage};
    if (!isInteger(id))
        throw Refusal{CodeNotFound, "该账套不存在！"};
    Statement st = db.prepare("SELECT id FROM books WHERE id = ?1 AND owner_id = ?2");
    st.bind(1, std::stoll(id)).bind(2, owner);
    if (!st.step())
        throw Refusal{CodeNotFound, "该账套不存在！"};
    return st.intAt(0);
}

// The mark of a book taken from view whose rows are still being deleted.
constexpr std::string_view kDeletionPrefix = "book deletion:";
// A step ends after the chunk that passes its time; other writers go
// between steps.
constexpr std::chrono::milliseconds kDeletionStepTime{15};
constexpr std::int64_t kDeletionChunkRows = 50;
constexpr std::int64_t kDeletionStepPictures = 100;

std::string deletionKey(std::int64_t owner, const std::string &jzbnum)
{
    return std::string(kDeletionPrefix) + std::to_string(owner) + ":" + jzbnum;
}

} // namespace

Json Service::listBooks(const Request &, const Session *session)
{
    Statement st = database().prepare(
        "SELECT id, jzbname, jzbnum, jzbother, jzbsort FROM books WHERE owner_id = ?1 ORDER BY jzbsort, id");
    st.bind(1, session->ownerId);
    Json items = Json::array();
    while (st.step()) {
        Json item;
        item["id"] = std::to_string(st.intAt(0));
        item["jzbname"] = st.textAt(1);
        item["jzbnum"] = st.textAt(2);
        item["jzbother"] = st.textAt(3);
        item["jzbsort"] = st.intAt(4);
        item["jzbuser"] = storedMembers(database(), st.intAt(0));
        items.push_back(std::move(item));
    }
    Json d = okData("ok");
    d["items"] = std::move(items);
    return d;
}

Json Service::insertBook(const Request &request, const Session *session)
{
    requireRight(*session, "99", kMsgAdminOnly);
    const BookText b = bookFields(request);
    Database::Transaction tx(database());
    const std::vector<Member> members = membersOf(database(), b.members, session->ownerId);
    // A number of its own, never "sys"; numbers are never reused.
    const std::string number = "jzb" + randomHex(8);
    database()
        .prepare("INSERT INTO books (owner_id, jzbnum, jzbname, jzbother, jzbsort) VALUES (?1, ?2, ?3, ?4, 0)")
        .bind(1, session->ownerId)
        .bind(2, number)
        .bind(3, b.name)
        .bind(4, b.other)
        .run();
    const std::int64_t id = database().lastInsertId();
    setMembers(database(), id, members);
    tx.commit();

    Json d = okData("添加成功");
    d["xstatus"] = "add";
    d["id"] = std::to_string(id);
    d["jzbname"] = b.name;
    d["jzbnum"] = number;
    d["jzbother"] = b.other;
    d["jzbuser"] = memberText(members);
    return d;
}

Json Service::updateBook(const Request &request, const Session *session)
{
    requireRight(*session, "99", kMsgAdminOnly);
    const std::string &idText = request.need("id");
    const BookText b = bookFields(request);
    Database::Transaction tx(database());
    const std::int64_t id = bookId(database(), idText, session->ownerId, "系统主账套，不能修改。");
    const std::vector<Member> members = membersOf(database(), b.members, session->ownerId);
    database()
        .prepare("UPDATE books SET jzbname = ?1, jzbother = ?2 WHERE id = ?3")
        .bind(1, b.name)
        .bind(2, b.other)
        .bind(3, id)
        .run();
    setMembers(database(), id, members);
    tx.commit();

    Json d = okData("修改成功");
    d["xstatus"] = "edit";
    d["id"] = std::to_string(id);
    d["jzbname"] = b.name;
    d["jzbother"] = b.other;
    d["jzbuser"] = memberText(members);
    return d;
}

Json Service::deleteBook(const Request &request, const Session *session)
{
    requireRight(*session, "99", kMsgAdminOnly);
    const std::string &idText = request.need("id");
    Database &db = database();
    {
        Database::Transaction tx(db);
        const std::int64_t id = bookId(db, idText, session->ownerId, "系统主账套，不能删除。");
        Statement num = db.prepare("SELECT jzbnum FROM books WHERE id = ?1");
        num.bind(1, id);
        num.step();
        // The book leaves view at once; its journal entries, receivables
        // and payables, lookup values and the pictures its entries hold go
        // in short steps after this, also after a restart (deleteBookStep).
        db.prepare("INSERT INTO meta (key, value) VALUES (?1, '') ON CONFLICT DO NOTHING")
            .bind(1, deletionKey(session->ownerId, num.textAt(0)))
            .run();
        db.prepare("DELETE FROM books WHERE id = ?1").bind(1, id).run();
        tx.commit();
    }
    askChores();

    Json d = okData("删除成功");
    d["xstatus"] = "del";
    d["id"] = idText;
    return d;
}

bool Service::deleteBookStep()
{
    Database &db = database();
    std::vector<std::string> files;
    bool left = false;
    {
        Database::Transaction tx(db);
        Statement next = db.prepare("SELECT key FROM meta WHERE key > ?1 AND key < ?2 ORDER BY key LIMIT 1");
        next.bind(1, std::string(kDeletionPrefix)).bind(2, std::string(kDeletionPrefix) + "\x7f");
        if (!next.step())
            return false;
        const std::string key = next.textAt(0);
        const std::string rest = key.substr(kDeletionPrefix.size());
        const size_t colon = rest.find(':');
        const std::int64_t owner = std::stoll(rest.substr(0, colon));
        const std::string number = rest.substr(colon + 1);
        // The pictures first, each step's files removed once their records are.
        files = releaseBookPictures(db, owner, number, kDeletionStepPictures);
        // Then the rows, a few at a time until the step has taken its time.
        bool removed = !files.empty();
        const auto until = std::chrono::steady_clock::now() + kDeletionStepTime;
        for (const char *sql :
             {"DELETE FROM journal WHERE id IN (SELECT id FROM journal WHERE owner_id = ?1 AND jzbnum = ?2 LIMIT ?3)",
              "DELETE FROM ysyf WHERE id IN (SELECT id FROM ysyf WHERE owner_id = ?1 AND jzbnum = ?2 LIMIT ?3)",
              "DELETE FROM fenlei WHERE id IN (SELECT id FROM fenlei WHERE owner_id = ?1 AND jzbnum = ?2 LIMIT ?3)"}) {
            Statement chunk = db.prepare(sql);
            chunk.bind(1, owner).bind(2, number).bind(3, kDeletionChunkRows);
            while (!removed || std::chrono::steady_clock::now() < until) {
                chunk.run();
                chunk.reset();
                if (sqlite3_changes(db.handle()) == 0)
                    break;
                removed = true;
            }
            if (removed && std::chrono::steady_clock::now() >= until)
                break;
        }
        if (!removed) {
            // Nothing of the book is left but its write number and its mark.
            db.prepare("DELETE FROM book_writes WHERE owner_id = ?1 AND jzbnum = ?2")
                .bind(1, owner)
                .bind(2, number)
                .run();
            db.prepare("DELETE FROM meta WHERE key = ?1").bind(1, key).run();
        }
        tx.commit();
        left = true;
    }
    removeStoredFiles(m_dataDir, files);
    return left;
}

} // namespace vemo::service
