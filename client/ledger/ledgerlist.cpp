/*
 * Holds the list pages' rules that need no widgets: the request lines of a list query, the page a
 * footer button asks for, the ordered rights checks before add, edit and delete, the reading of
 * list and write replies, and the formats of amounts and default dates. A page fills a ListQuery,
 * sends ListRequestFields through SendLedgerRequest and reads the reply with ReadListReply. An
 * edit or delete first passes CheckAdd or CheckRowAction.
 */
#include "ledgerlist.h"

#include "textutil.h"
#include "u_data.h"
#include "xhttp.h"

#include <algorithm>
#include <cmath>

namespace vemo::ledger {

namespace {

QString line(const char *name, const QString &value)
{
    return QString::fromLatin1(name) + QLatin1Char('=') + value;
}

} // namespace

QStringList ListRequestFields(const ListQuery &q)
{
    const bool advanced = q.mode == ListMode::Advanced;
    const bool plain = q.mode == ListMode::Plain;
    // Only a page-button request carries its own page number; a new plain or advanced query always
    // starts at page 1.
    const int page = q.mode == ListMode::Page ? q.page : 1;
    QStringList out{
        line("s", q.method),          line("page", QString::number(page)), line("perpage", q.perpage),
        line("fs2z", q.fs2z),         line("sdate", q.sdate),              line("edate", q.edate),
        line("fjzb", q.fjzb),
    };
    // The keyword goes with Plain and Page but not with Advanced. The conditions and extras go
    // with Advanced and Page, and Plain sends xkey1 and xkey2 empty.
    if (!advanced)
        out << line("xlike", trimText(q.keyword));
    out << line("xkey1", plain ? QString() : q.xkey1) << line("xkey2", plain ? QString() : q.xkey2);
    if (!plain)
        out << q.advancedExtra;
    out << line("xsort", QString::number(q.sort)) << line("token", q.token) << line("t", q.t);
    return out;
}

std::optional<int> PageWanted(PageButton button, const QString &now, const QString &count)
{
    const int current = trimText(now).toInt();
    // Footer texts that are no number read as 0. The count is raised to 1, so boxes that still
    // read "0" still allow a request for page 1.
    const int total = std::max(1, trimText(count).toInt());
    int wanted = 1;
    switch (button) {
    case PageButton::First:
        wanted = 1;
        break;
    case PageButton::Previous:
        wanted = current - 1;
        break;
    case PageButton::Next:
        wanted = current + 1;
        break;
    case PageButton::Last:
        wanted = total;
        break;
    }
    // Example: now "5", count "5" and Next wants 6. That is clamped to 5, which equals the page
    // shown, so no request is sent.
    wanted = std::clamp(wanted, 1, total);
    if (wanted == current)
        return std::nullopt;
    return wanted;
}

QString OwnRowsOnlyText()
{
    return QStringLiteral("子账号用户只能修改、删除自己录入的记账，只有管理员才能修改、删除他人记账");
}

QString OtherMonthListText()
{
    return QStringLiteral("你没有【增加、修改、删除本人历史记账权限】，请联系您的账本管理员分配权限。");
}

QString MonthOf(const QString &date)
{
    return date.left(7);
}

RightsVerdict CheckRowAction(const ListRights &r, const QStringList &rights, const QString &suser,
                             const QString &xdate, const RowFacts &row)
{
    // No current row is a refusal without text, and the caller then shows nothing.
    if (!row.exists)
        return {false, QString()};
    if (!rights.contains(r.edit))
        return {false, r.editRefusal};
    // Right "99" lets a user act on rows that another user entered.
    if (!rights.contains(kAdminRight) && row.fuser != suser)
        return {false, OwnRowsOnlyText()};
    if (MonthOf(row.date) != MonthOf(xdate) && !rights.contains(kOtherMonthRight))
        return {false, OtherMonthListText()};
    return {true, QString()};
}

RightsVerdict CheckAdd(const ListRights &r, const QStringList &rights)
{
    if (!rights.contains(r.add))
        return {false, r.addRefusal};
    return {true, QString()};
}

ListReply ReadListReply(const QString &text)
{
    ReplyEnvelope env = parseReply(text);
    ListReply out;
    if (!env.ok) {
        out.message = env.message;
        return out;
    }
    out.page = memberText(env.data, "page");
    out.total = memberText(env.data, "total");
    out.xsum = memberText(env.data, "xsum");
    const auto it = env.data.find("items");
    // A reply whose status is ok but that has no items array is treated as malformed, not as an
    // empty page.
    if (it == env.data.end() || !it->is_array())
        throw ReplyError("missing member items");
    out.items = std::move(*it);
    out.ok = true;
    return out;
}

bool IsFirstPage(const QString &page)
{
    return trimText(page).toInt() == 1;
}

QDate DefaultStartDate(int dateset, const QDate &today)
{
    switch (dateset) {
    case 0:
        return today.addDays(-10);
    case 1:
        return today.addDays(-30);
    case 2:
        return today;
    default:
        return QDate(today.year(), today.month(), 1);
    }
}

QString ShortestDecimal(double value)
{
    // Zero, negative zero included, gives "0". Any other value gets up to 15 significant digits
    // with no trailing zeros, so 12.5 stays "12.5".
    if (value == 0)
        return QStringLiteral("0");
    return QString::number(value, 'g', 15);
}

QString WidestAmountText()
{
    return QStringLiteral("-999999999.99");
}

QString WidestDocumentNumber(const QString &prefix)
{
    // "yyMMddHHmmss" and three random digits.
    return prefix + QStringLiteral("991231235959998");
}

QString FormatMoney00(double value)
{
    // NaN and infinity print as "0.00". A tiny negative such as -0.001 rounds to "-0.00", which is
    // then shown without its sign.
    if (!std::isfinite(value))
        value = 0;
    QString s = QString::number(value, 'f', 2);
    if (s == QLatin1String("-0.00"))
        s = QStringLiteral("0.00");
    return s;
}

WriteReply ReadWriteReply(const QString &text)
{
    const ReplyEnvelope env = parseReply(text);
    WriteReply out;
    if (!env.ok) {
        out.message = env.message;
        return out;
    }
    out.ok = true;
    const auto it = env.data.find("msg");
    // A msg of any other JSON type, or none at all, leaves msg empty.
    if (it != env.data.end() && (it->is_string() || it->is_number()))
        out.msg = jsonText(*it);
    return out;
}

void SendLedgerRequest(const QStringList &fields, const TStringEvent &done)
{
    TStringEvent busy;
    // Without the data module there is no busy callback; without the session the endpoint text is
    // empty.
    if (f_data)
        busy = TStringEvent(f_data, &Tf_data::ShowBusyState);
    SendApiRequest(sysmain ? sysmain->apiurl : QString(), std::nullopt, fields, done, busy);
}

} // namespace vemo::ledger
