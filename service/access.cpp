#include "request.h"

#include <QDate>

#include <algorithm>

namespace vemo::service {

namespace {

const char *const kMsgNoBook = "你没有该账套的操作权限，请联系你的管理员分配套餐";

} // namespace

void requireRight(const Session &session, std::string_view code, const char *message)
{
    if (!session.holds(code))
        throw Refusal{CodeForbidden, message};
}

void requireBook(Database &db, const Session &session, const std::string &jzbnum)
{
    if (jzbnum == "sys")
        return;
    Statement st = db.prepare(
        "SELECT b.id, EXISTS (SELECT 1 FROM book_members m WHERE m.book_id = b.id AND m.user_id = ?3) "
        "FROM books b WHERE b.owner_id = ?1 AND b.jzbnum = ?2");
    st.bind(1, session.ownerId).bind(2, jzbnum).bind(3, session.userId);
    if (!st.step())
        throw Refusal{CodeForbidden, kMsgNoBook};
    if (session.isAdministrator() || session.holds("99") || st.intAt(1))
        return;
    throw Refusal{CodeForbidden, kMsgNoBook};
}

std::int64_t recordId(const std::string &text, const char *message)
{
    if (text.empty() || text.size() > 18 || text.front() == '0'
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw Refusal{CodeNotFound, message};
    return std::stoll(text);
}

void requireMonth(const Session &session, const std::string &date, const char *message)
{
    const std::string month = QDate::currentDate().toString(QStringLiteral("yyyy-MM")).toStdString();
    if (date.substr(0, 7) != month)
        requireRight(session, "7", message);
}

const std::string &directionOf(const Service::Request &request, const char *message)
{
    const std::string &fs2z = request.need("fs2z");
    if (fs2z != "sr" && fs2z != "zc")
        throw Refusal{CodeInvalid, message};
    return fs2z;
}

} // namespace vemo::service
