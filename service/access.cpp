/*
 * Holds the permission checks that service methods call before they read or change records: each
 * check returns quietly or throws a Refusal carrying a code and a user message. requireChange
 * chains them in a fixed order: book access, then the method's right, then authorship of the row,
 * then the month rule, so the first failing check decides the message. recordId and directionOf
 * check request fields in the same way, and insertRow runs an insert and any extra step inside the
 * caller's transaction before committing.
 */
#include "request.h"

#include <QDate>

#include <algorithm>

namespace vemo::service {

namespace {

const char *const kMsgNoBook = "你没有该账套的操作权限，请联系你的管理员分配套餐";
const char *const kMsgNotMaker = "子账号用户只能修改、删除自己录入的记账，只有管理员才能修改、删除他人记账";
const char *const kMsgOldMonth = "你没有【增加、修改、删除本人历史记账权限】，请联系您的账本管理员分配权限。";

} // namespace

const char *const kMsgNewMonth = "你没有【增加、修改、删除历史记账权限】，只能选择【本月】日期记账。";

bool opensEditor(const Session &session)
{
    // Holding any one of these five codes is enough.
    for (const char *code : {"1", "2", "4", "5", "99"})
        if (session.holds(code))
            return true;
    return false;
}

void requireRight(const Session &session, std::string_view code, const char *message)
{
    if (!session.holds(code))
        throw Refusal{CodeForbidden, message};
}

void requireBook(Database &db, const Session &session, const std::string &jzbnum)
{
    // The "sys" book number skips the lookup and needs no membership.
    if (jzbnum == "sys")
        return;
    Statement st = db.prepare(
        "SELECT b.id, EXISTS (SELECT 1 FROM book_members m WHERE m.book_id = b.id AND m.user_id = ?3) "
        "FROM books b WHERE b.owner_id = ?1 AND b.jzbnum = ?2");
    st.bind(1, session.ownerId).bind(2, jzbnum).bind(3, session.userId);
    // No row means the account has no book with that number, which is refused the same way as a
    // book the user may not use.
    if (!st.step())
        throw Refusal{CodeForbidden, kMsgNoBook};
    // Column 1 is the EXISTS flag, nonzero when the user is a member of the book; administrators
    // and holders of right "99" pass without it.
    if (session.isAdministrator() || session.holds("99") || st.intAt(1))
        return;
    throw Refusal{CodeForbidden, kMsgNoBook};
}

std::int64_t recordId(const std::string &text, const char *message)
{
    // At most 18 digits always fits a signed 64-bit integer, so stoll cannot overflow; a leading
    // '0', including "0" itself, is refused.
    if (text.empty() || text.size() > 18 || text.front() == '0'
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw Refusal{CodeNotFound, message};
    return std::stoll(text);
}

void requireMonth(const Session &session, const std::string &date, const char *message)
{
    const std::string month = localNow().date().toString(QStringLiteral("yyyy-MM")).toStdString();
    // Compares the first seven characters of the date with the current local "yyyy-MM"; a date
    // outside the current month, or one too short to match, needs right "7".
    if (date.substr(0, 7) != month)
        requireRight(session, "7", message);
}

const std::string &directionOf(const Service::Request &request, const char *message)
{
    // The returned reference points into the request and is valid only while the request lives.
    const std::string &fs2z = request.need("fs2z");
    if (fs2z != "sr" && fs2z != "zc")
        throw Refusal{CodeInvalid, message};
    return fs2z;
}

void requireChange(Database &db, const Session &session, const RowOrigin &row, const std::string &date,
                   const ChangeRules &rules)
{
    requireBook(db, session, row.jzbnum);
    requireRight(session, rules.right, rules.noRight);
    // A maker id of 0 never equals a user, so such rows can be changed only by holders of right
    // "99".
    if (!session.holds("99") && (row.makerId == 0 || row.makerId != session.userId))
        throw Refusal{CodeForbidden, kMsgNotMaker};
    requireMonth(session, date, kMsgOldMonth);
}

void readOrigin(const Statement &st, RowOrigin &row)
{
    // Expects the statement's columns in this order: book number, direction, maker id.
    row.jzbnum = st.textAt(0);
    row.fs2z = st.textAt(1);
    row.makerId = st.intAt(2);
}

void requireSamePlace(const RowOrigin &row, const std::string &book, const std::string &fs2z, const ChangeRules &rules)
{
    // The book is checked before the direction, so a row that differs in both gets the other-book
    // message.
    if (book != row.jzbnum)
        throw Refusal{CodeInvalid, rules.otherBook};
    if (fs2z != row.fs2z)
        throw Refusal{CodeInvalid, rules.otherKind};
}

Json insertRow(Database &db, Statement &insert, Database::Transaction &tx,
               const std::function<void(std::int64_t)> &beforeCommit)
{
    insert.run();
    // Read right after the insert, before beforeCommit can insert rows of its own and change the
    // last id.
    const std::int64_t id = db.lastInsertId();
    if (beforeCommit)
        beforeCommit(id);
    tx.commit();
    Json d = okData("addok");
    d["id"] = id;
    return d;
}

} // namespace vemo::service
