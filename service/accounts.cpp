// Account methods: lost password, password change, sub-users and rights.
#include "request.h"
#include "outbox.h"
#include "secrets.h"

#include <QString>

#include <algorithm>
#include <set>

namespace vemo::service {

const char *const kMsgAdminOnly = "【该功能仅限管理员操作】，请联系您的账本管理员。";

namespace {

// The rights a sub-user can hold; a right's code is its position.
const char *const kRightNames[] = {
    "查看收支记账",                 // 0
    "增加收支记账",                 // 1
    "修改、删除收支记账",           // 2
    "查看应收应付款",               // 3
    "增加应收应付款",               // 4
    "修改、删除、结算应收应付款",   // 5
    "预留权限（暂无作用）",         // 6
    "增加、修改、删除非本月的记账", // 7
};
constexpr int kRightCount = int(std::size(kRightNames));

// The placeholder the client sends for a password left as it was.
const char *const kKeepPassword = "7.2-8.6";

// "x" or codes of the list joined with ","; the codes in rising order
// without repeats ("x" for none). Refuses anything else.
std::string normalRights(const std::string &codes)
{
    // Only the exact string "x" stands for no rights; an empty string falls through and is
    // refused.
    if (codes == "x")
        return codes;
    std::set<int> seen;
    size_t start = 0;
    // Using <= lets the text after the last comma be read as a part, so "3,1,3" yields parts 3, 1
    // and 3 and returns "1,3", while a trailing comma gives an empty last part and is refused.
    while (start <= codes.size()) {
        const size_t end = std::min(codes.find(',', start), codes.size());
        const std::string part = codes.substr(start, end - start);
        // The three-digit limit keeps stoi far from overflow before the code is compared with the
        // number of rights.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit)
            || std::stoi(part) >= kRightCount)
            throw Refusal{CodeInvalid, "权限代码不正确！"};
        seen.insert(std::stoi(part));
        start = end + 1;
    }
    std::string out;
    // std::set iterates in rising order, which gives the sorted list without repeats.
    for (int c : seen)
        out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

// Each held right's name in square brackets.
std::string rightsText(const std::string &codes)
{
    std::string out;
    if (codes == "x" || codes.empty())
        return out;
    size_t start = 0;
    while (start <= codes.size()) {
        const size_t end = std::min(codes.find(',', start), codes.size());
        const std::string part = codes.substr(start, end - start);
        // Unlike normalRights, parts that are not codes of the list are skipped silently here
        // rather than refused.
        if (isInteger(part) && std::stoi(part) >= 0 && std::stoi(part) < kRightCount)
            out += std::string("[") + kRightNames[std::stoi(part)] + "]";
        start = end + 1;
    }
    return out;
}

// New passwords: the client's rules, and the box size.
void checkNewPassword(const std::string &password, const char *emptyMessage)
{
    if (trimmed(password).empty())
        throw Refusal{CodeInvalid, emptyMessage};
    // Length is measured on the trimmed text, but the maximum on the whole text by charCount.
    if (trimmed(password).size() < 6)
        throw Refusal{CodeInvalid, "密码，太短啦，至少要有6位！"};
    if (charCount(password) > 30)
        throw Refusal{CodeInvalid, "密码太长啦，最多30位！"};
}

bool sameAsciiText(const std::string &a, const std::string &b)
{
    return asciiLower(a) == asciiLower(b);
}

} // namespace

void endSessions(Database &db, std::int64_t userId, const std::string *kept)
{
    db.prepare("DELETE FROM sessions WHERE user_id = ?1 AND token_hash <> ?2")
        .bind(1, userId)
        .bind(2, kept ? *kept : std::string("-")) // no token hash is "-"
        .run();
}

Json Service::lostPassword(const Request &request, const Session *)
{
    const std::string user = request.need("u");
    const std::string email = trimmed(request.need("e"));
    // The new password is made before the lookup, so a refused request still spends one random
    // password.
    const std::string password = randomPassword(10);
    const std::string hash = hashPassword(loginDigest(password));

    Database::Transaction tx(database());
    Statement st = database().prepare("SELECT id, suser, email FROM users WHERE suser = ?1 AND parent_id IS NULL");
    st.bind(1, user);
    // Only an administrator with that security e-mail gets a new password.
    if (email.empty() || !st.step() || !sameAsciiText(trimmed(st.textAt(2)), email))
        throw Refusal{CodeDenied, "用户名或密保邮箱不正确！"};
    const std::int64_t id = st.intAt(0);
    const std::string suser = st.textAt(1);
    const std::string to = st.textAt(2);
    database().prepare("UPDATE users SET pwhash = ?1 WHERE id = ?2").bind(1, hash).bind(2, id).run();
    endSessions(database(), id, nullptr);
    // The mail is queued to the outbox before commit, after the hash update and the ending of the
    // sessions.
    appendOutbox(outboxFile(m_dataDir), OutboxNotice{nowText(), to, suser, password});
    tx.commit();
    return okData("新密码已发送到你的密保邮箱，请查收");
}

Json Service::changePassword(const Request &request, const Session *session)
{
    // The session pointer is dereferenced, so this method requires a logged-in caller.
    requireRight(*session, "99", kMsgAdminOnly);
    const std::string &suser = request.need("suser");
    const std::string &oldPassword = request.need("pwdold");
    const std::string &newPassword = request.need("pwdnew");
    const std::string email = trimmed(request.need("semail"));
    if (!sameAsciiText(suser, session->suser))
        throw Refusal{CodeForbidden, "只能修改当前登陆用户的密码！"};
    checkNewPassword(newPassword, "密码不能为空！");
    // Needs at least six bytes and exactly one '@'.
    if (email.size() < 6 || std::count(email.begin(), email.end(), '@') != 1)
        throw Refusal{CodeInvalid, "请输入正确的密保邮箱！"};
    if (charCount(email) > 60)
        throw Refusal{CodeInvalid, "密保邮箱太长啦，最多60位！"};
    const std::string hash = hashPassword(loginDigest(newPassword));

    // The old password is checked outside the transaction; the update then
    // applies only when the stored password is still the one checked.
    std::string record;
    {
        Statement st = database().prepare("SELECT pwhash FROM users WHERE id = ?1");
        st.bind(1, session->userId);
        // A user without a row leaves the record empty, which is refused as a wrong old password.
        if (st.step())
            record = st.textAt(0);
    }
    if (record.empty() || !verifyPassword(loginDigest(oldPassword), record))
        throw Refusal{CodeDenied, "原密码不正确！"};
    Database::Transaction tx(database());
    // The WHERE clause on the old hash makes the update compare-and-set: if another change
    // replaced the hash after the check, no row changes.
    database()
        .prepare("UPDATE users SET pwhash = ?1, email = ?2 WHERE id = ?3 AND pwhash = ?4")
        .bind(1, hash)
        .bind(2, email)
        .bind(3, session->userId)
        .bind(4, record)
        .run();
    // Zero changed rows means the hash moved after it was checked, and the caller gets the
    // wrong-password refusal.
    if (sqlite3_changes(database().handle()) != 1)
        throw Refusal{CodeDenied, "原密码不正确！"};
    // The session that made the change goes on; every other one ends.
    endSessions(database(), session->userId, &session->tokenHash);
    tx.commit();
    return okData("修改成功");
}

Json Service::listSubUsers(const Request &, const Session *session)
{
    requireRight(*session, "99", kMsgAdminOnly);
    Statement st = database().prepare(
        "SELECT id, suser, sname, sauth FROM users WHERE parent_id = ?1 ORDER BY id");
    // Sub-users are rows whose parent is the account owner.
    st.bind(1, session->ownerId);
    Json items = Json::array();
    while (st.step()) {
        Json item;
        item["id"] = st.intAt(0);
        item["suser"] = st.textAt(1);
        item["sname"] = st.textAt(2);
        item["sauth"] = st.textAt(3);
        // sauth returns the codes as stored, and xauths the same rights as bracketed names.
        item["xauths"] = rightsText(st.textAt(3));
        items.push_back(std::move(item));
    }
    Json d = okData("ok");
    d["items"] = std::move(items);
    return d;
}

Json Service::listRights(const Request &, const Session *)
{
    Json d = okData("ok");
    d["items"] = Json::array();
    for (const char *name : kRightNames)
        d["items"].push_back(name);
    return d;
}

Json Service::addSubUser(const Request &request, const Session *session)
{
    return saveSubUser(request, *session, true);
}

Json Service::editSubUser(const Request &request, const Session *session)
{
    return saveSubUser(request, *session, false);
}

Json Service::saveSubUser(const Request &request, const Session &session, bool adding)
{
    requireRight(session, "99", kMsgAdminOnly);
    const std::string &user = request.need("u");
    const std::string &name = request.need("n");
    const std::string &password = request.need("p");
    const std::string rights = normalRights(request.need("a"));
    // The placeholder keeps the password only when editing; when adding it would be checked and
    // hashed like any password.
    const bool keepPassword = !adding && password == kKeepPassword;
    std::int64_t id = 0;
    if (!adding) {
        const std::string &sid = request.need("sid");
        // The id is only checked for digits here; whether it belongs to the caller's account is
        // checked inside the transaction.
        if (!isInteger(sid))
            throw Refusal{CodeNotFound, "该子用户不存在！"};
        id = std::stoll(sid);
    }
    // Name rules apply only when adding, since an edit never changes the login name.
    if (adding) {
        if (trimmed(user).empty())
            throw Refusal{CodeInvalid, "用户登陆名不能为空，请重新输入"};
        if (hasNonAlnum(user))
            throw Refusal{CodeInvalid, "用户名仅限英文和字母,不能用汉字和特殊符号！！"};
        if (user.size() < 6)
            throw Refusal{CodeInvalid, "用户名太短啦，至少要有6位！"};
        if (user.size() > 30)
            throw Refusal{CodeInvalid, "用户名太长啦，最多30位！"};
    }
    if (!keepPassword)
        checkNewPassword(password, "用户密码不能为空，请重新输入");
    if (charCount(name) > 80)
        throw Refusal{CodeInvalid, "用户姓名太长啦，最多80位！"};
    // An empty hash tells the UPDATE below to keep the stored one.
    const std::string hash = keepPassword ? std::string()
                                          : hashPassword(loginDigest(password));

    Database::Transaction tx(database());
    if (adding) {
        // Login names are unique across all users, not just this account.
        Statement exists = database().prepare("SELECT 1 FROM users WHERE suser = ?1");
        exists.bind(1, user);
        if (exists.step())
            throw Refusal{CodeConflict, "该用户名已被注册，请换一个用户名！"};
        database()
            .prepare("INSERT INTO users (suser, sname, pwhash, email, parent_id, sauth, qd, created) "
                     "VALUES (?1, ?2, ?3, '', ?4, ?5, '', ?6)")
            .bind(1, user)
            .bind(2, name)
            .bind(3, hash)
            .bind(4, session.ownerId)
            .bind(5, rights)
            .bind(6, nowText())
            .run();
    } else {
        // Only a sub-user of the caller's own account; never the administrator.
        Statement mine = database().prepare("SELECT 1 FROM users WHERE id = ?1 AND parent_id = ?2");
        mine.bind(1, id).bind(2, session.ownerId);
        if (!mine.step())
            throw Refusal{CodeNotFound, "该子用户不存在！"};
        database()
            .prepare("UPDATE users SET sname = ?1, sauth = ?2, pwhash = CASE WHEN ?3 = '' THEN pwhash ELSE ?3 END "
                     "WHERE id = ?4")
            .bind(1, name)
            .bind(2, rights)
            .bind(3, hash)
            .bind(4, id)
            .run();
        // A new password ends every session of the sub-user, who must log in again.
        if (!keepPassword)
            endSessions(database(), id, nullptr);
    }
    tx.commit();
    return okData(adding ? "添加成功" : "修改成功");
}

Json Service::deleteSubUser(const Request &request, const Session *session)
{
    requireRight(*session, "99", kMsgAdminOnly);
    const std::string &user = request.need("u");
    Database::Transaction tx(database());
    // The sub-user is found by login name within the caller's account only.
    Statement st = database().prepare("SELECT id FROM users WHERE suser = ?1 AND parent_id = ?2");
    st.bind(1, user).bind(2, session->ownerId);
    if (!st.step())
        throw Refusal{CodeNotFound, "该子用户不存在！"};
    // Its sessions and book memberships go with it (foreign keys).
    database().prepare("DELETE FROM users WHERE id = ?1").bind(1, st.intAt(0)).run();
    tx.commit();
    return okData("del");
}

} // namespace vemo::service
