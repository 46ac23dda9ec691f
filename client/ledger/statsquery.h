#pragma once

// What the two statistics pages decide without widgets: their descriptions,
// the by-day range rule, the request lines, the chart points and the
// columns each direction shows.

#include "conditionpanel.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace vemo::ledger {

// A column of the statistics list.
struct StatsColumn {
    QString field;
    QString title;
    int width = 165;
};

// Everything in which the two statistics pages differ.
struct StatsDescription {
    QString objectName;   // the page's form object
    QString gridName;     // the list's object name
    QString method;       // "s" of both queries
    QStringList groupings; // captions, index as sent in "xgroup"
    int startGrouping = 3;
    QStringList directions; // captions, index as sent in "fs2z"
    ConditionKeyMap keyMap; // captions of the advanced panel and their keys
    // Which of "ftype" and "fs2z" each query carries.
    bool plainFtype = true, plainDirection = true;
    bool advancedFtype = true, advancedDirection = true;
    // The list: fields of the dataset (besides "xtitle") and columns.
    QStringList amountFields;
    bool balanceField = false; // calculated "yumoney" = "srmoney" + "zcmoney"
    QList<StatsColumn> columns;
    bool firstTitleFollowsGrouping = false;
    // Fields shown only when the direction is all or the given one (1, 2).
    QStringList firstDirectionFields, secondDirectionFields;
    // The chart: red and green series.
    QString redField, greenField;
    bool greenMadePositive = false; // expenses arrive negative
    QString exportTitle;
};

const StatsDescription &IncomeExpenseStats(); // TF_jzbtj
const StatsDescription &ReceivablesStats();   // TF_ysyftj

// The date boxes' texts before either query, as the requests send them:
// each empty (that end open) or a date "yyyy-MM-dd"; any other text is
// refused with the lists' message and nothing is sent. Then the by-day
// rule on what is sent: grouping 0 ("按日统计") allows at most 180 days from
// start to end; an open start counts as longer and an open end as today.
inline constexpr int kByDayMaxDays = 180;
QString ByDayRangeMessage();
QString BadDateMessage();
// A date text as the requests send it: "yyyy-MM-dd" of a real day.
bool IsRequestDate(const QString &text);
struct StatsRange {
    QString refusal;         // not empty: shown, and no request goes out
    bool endRefused = false; // the refused text is the end's
    bool corrected = false;  // the by-day message is shown and the start moves
    QString start;           // the start text the query goes on with
};
StatsRange StatsRangeRule(int grouping, const QString &start, const QString &end, const QDate &today);

// The values a query is built from.
struct StatsQuery {
    int grouping = 0;
    QString ftype;       // the module kind
    int direction = 0;
    QString start, end; // the date boxes' texts
    QString jzbnum;
    QString keyword;     // plain query: sent trimmed as "xlike"
    QString key1, key2;  // advanced query: the condition texts
    QString token;
    QString t;
};

QStringList StatsPlainLines(const StatsDescription &d, const StatsQuery &q);
QStringList StatsAdvancedLines(const StatsDescription &d, const StatsQuery &q);

// One bar: X, its height and its label.
struct StatsPoint {
    double x = 0;
    double y = 0;
    QString label;
    bool operator==(const StatsPoint &o) const = default;
};
struct StatsChartPoints {
    QList<StatsPoint> red, green;
};
// The points of a reply's "items": X the element's index, the label its
// "xtitle". A member that is missing or not a number gives 0.
StatsChartPoints StatsPointsOf(const StatsDescription &d, const nlohmann::ordered_json &items);

// Fields the list hides for the direction (index of "fs2z").
QStringList StatsHiddenFields(const StatsDescription &d, int direction);

// The proposed file name of the chart picture: "图表文件" + "MM-dd-hhmmss" of
// now + ".bmp".
QString ChartPictureName(const QDateTime &now);

} // namespace vemo::ledger
