#pragma once

// Decisions of the ledger list pages that need no widgets: the list request
// of each query, the page buttons, the rights checks before add, edit and
// delete, the list reply and the default date range.

#include <QDate>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "xhttp.h"

#include <optional>

namespace vemo::ledger {

// What sent the list request.
enum class ListMode {
    Plain,    // "查询": the keyword, no conditions
    Advanced, // "高级查询": the new conditions, no keyword
    Page,     // a page button: the keyword and the stored conditions
};

// Everything one list request carries; the page fills it from its boxes
// and the session at the moment of the click.
struct ListQuery {
    QString method;  // "s"
    ListMode mode = ListMode::Plain;
    int page = 1;    // Plain and Advanced always ask for page 1
    QString perpage;
    QString fs2z;
    QString sdate;
    QString edate;
    QString fjzb;
    QString keyword; // the keyword box as typed; trimmed here
    QString xkey1;   // ignored for Plain (always empty there)
    QString xkey2;
    int sort = 0;
    QString token;
    QString t;
    QStringList advancedExtra; // further lines of the advanced query, repeated by the page buttons
};

// The request lines in their order: "s", "page", "perpage", "fs2z", "sdate",
// "edate", "fjzb", "xlike" (not for Advanced), "xkey1", "xkey2", the
// advanced extras (not for Plain), "xsort", "token", "t".
QStringList ListRequestFields(const ListQuery &q);

enum class PageButton { First, Previous, Next, Last };

// The page a button asks for, from the footer's texts "当前第" (now) and
// "共" (count); nothing when it would stay on the page shown. The texts are
// read as numbers and the page wanted stays within 1..count (count read as
// at least 1), also while the boxes still read "0".
std::optional<int> PageWanted(PageButton button, const QString &now, const QString &count);

// The rights a concrete list tests and the texts of its refusals.
struct ListRights {
    QString add;            // code needed to add ("1")
    QString addRefusal;
    QString edit;           // code needed to edit or delete ("2")
    QString editRefusal;
};

inline const QString kAdminRight = QStringLiteral("99");
inline const QString kOtherMonthRight = QStringLiteral("7");
// Shared refusals of the ownership and month checks.
QString OwnRowsOnlyText();
QString OtherMonthListText();

// The month ("yyyy-mm") of a date text: its first seven characters.
QString MonthOf(const QString &date);

// The row an edit or delete acts on, as the checks see it.
struct RowFacts {
    bool exists = false;
    QString fuser;
    QString date;
};

// The checks before edit and delete, in order: no row (refused, no text);
// the edit right; another user's row without "99"; a row of another month
// than the service date without "7". Empty text and true: go on.
struct RightsVerdict {
    bool allowed = false;
    QString message; // shown when not allowed (may be empty)
};
RightsVerdict CheckRowAction(const ListRights &r, const QStringList &rights, const QString &suser,
                             const QString &xdate, const RowFacts &row);
// The add right.
RightsVerdict CheckAdd(const ListRights &r, const QStringList &rights);

// A list reply after its envelope test.
struct ListReply {
    bool ok = false;
    QString message; // when not ok
    QString page;
    QString total;
    QString xsum;
    nlohmann::ordered_json items;
};
// Throws ReplyError when the text is no JSON or a member is missing.
ListReply ReadListReply(const QString &text);

// True when a page text names the first page ("1", read as a number).
bool IsFirstPage(const QString &page);

// The default start date by "dateset": 0 ten days ago, 1 thirty days ago,
// 2 today, any other value the first day of the month.
QDate DefaultStartDate(int dateset, const QDate &today);

// An amount in its shortest decimal form (-35, 12.5).
QString ShortestDecimal(double value);

// The "0.00" form of an amount (two decimals, no grouping); never "-0.00".
QString FormatMoney00(double value);

// The widest texts of the figure columns: the largest amount the editors
// take, negative as expenses are listed, in "#0.00"; a document number as
// NewDocumentNumber makes it with the prefix.
QString WidestAmountText();
QString WidestDocumentNumber(const QString &prefix);

// The envelope test of a write reply (delete, save): ok and "data"."msg",
// or the message to show. Throws ReplyError like parseReply.
struct WriteReply {
    bool ok = false;
    QString message; // when not ok
    QString msg;     // "data"."msg" when ok ("" when missing)
};
WriteReply ReadWriteReply(const QString &text);

// Sends the fields to the session's endpoint with the busy window as busy
// callback. GUI thread.
void SendLedgerRequest(const QStringList &fields, const TStringEvent &done);

} // namespace vemo::ledger
