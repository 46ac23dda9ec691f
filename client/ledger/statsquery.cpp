/*
 * Holds the widget-free rules behind the two statistics pages: their two StatsDescription values,
 * date checking with the by-day range limit, the request lines of the plain and advanced queries,
 * and the conversion of a reply's items into red and green chart points. Each description is built
 * on the first call to its accessor and is returned by reference afterwards. Reply items are read
 * leniently: a missing member or one of the wrong type becomes 0 or an empty title rather than an
 * error.
 */
#include "statsquery.h"

#include "textutil.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace vemo::ledger {

namespace {

StatsDescription makeIncomeExpense()
{
    StatsDescription d;
    d.objectName = QStringLiteral("F_jzbtj");
    d.gridName = QStringLiteral("dbg_jzbtj");
    d.method = QStringLiteral("Wjzblist.getchart");
    d.groupings = {QStringLiteral("按日统计"),      QStringLiteral("按月统计"),     QStringLiteral("按科目统计"),
                   QStringLiteral("按账户统计"),    QStringLiteral("按人员/单位统计"), QStringLiteral("按标签统计"),
                   QStringLiteral("按业务项目统计"), QStringLiteral("按制单人统计"), QStringLiteral("按备用统计")};
    // Index 3 is "按账户统计" here and "按人员/单位统计" in the receivables list, since the two grouping lists
    // differ.
    d.startGrouping = 3;
    d.directions = {QStringLiteral("收支全部"), QStringLiteral("仅统计收入"), QStringLiteral("仅统计支出")};
    d.keyMap = {{QStringLiteral("账户"), QStringLiteral("jbank")},     {QStringLiteral("人员单位"), QStringLiteral("jcom")},
                {QStringLiteral("业务项目"), QStringLiteral("jxiangmu")}, {QStringLiteral("制单人"), QStringLiteral("fname")},
                {QStringLiteral("标签"), QStringLiteral("jmark")},     {QStringLiteral("备注"), QStringLiteral("jother2")},
                {QStringLiteral("备用"), QStringLiteral("jother1")}};
    d.amountFields = {QStringLiteral("srmoney"), QStringLiteral("zcmoney")};
    d.balanceField = true;
    d.columns = {{QStringLiteral("xtitle"), QStringLiteral("统计项目"), 300},
                 {QStringLiteral("srmoney"), QStringLiteral("收入金额"), 200},
                 {QStringLiteral("zcmoney"), QStringLiteral("支出金额"), 200},
                 {QStringLiteral("yumoney"), QStringLiteral("收支差额"), 200}};
    d.redField = QStringLiteral("srmoney");
    d.greenField = QStringLiteral("zcmoney");
    d.greenMadePositive = true;
    d.exportTitle = QStringLiteral("收支记账统计");
    return d;
}

StatsDescription makeReceivables()
{
    StatsDescription d;
    d.objectName = QStringLiteral("F_ysyftj");
    d.gridName = QStringLiteral("dbg_ysyftj");
    d.method = QStringLiteral("Wysyflist.getchartnew");
    d.groupings = {QStringLiteral("按日统计"),       QStringLiteral("按月统计"),     QStringLiteral("按科目统计"),
                   QStringLiteral("按人员/单位统计"), QStringLiteral("按业务项目统计"), QStringLiteral("按经手人统计"),
                   QStringLiteral("按制单人统计")};
    d.startGrouping = 3;
    d.directions = {QStringLiteral("全部"), QStringLiteral("仅统计应收"), QStringLiteral("仅统计应付")};
    d.keyMap = {{QStringLiteral("科目"), QStringLiteral("yleixing")}, {QStringLiteral("业务项目"), QStringLiteral("yxiangmu")},
                {QStringLiteral("人员单位"), QStringLiteral("ycom")},  {QStringLiteral("制单人"), QStringLiteral("fname")},
                {QStringLiteral("经手人"), QStringLiteral("ypeople")}, {QStringLiteral("备注"), QStringLiteral("yother1")}};
    // Receivables plain queries carry no "ftype" line, and its advanced queries carry no "fs2z"
    // line; headLines skips those lines.
    d.plainFtype = false;
    d.advancedDirection = false;
    d.amountFields = {QStringLiteral("ysmoney"), QStringLiteral("yfmoney"), QStringLiteral("yskuan"),
                      QStringLiteral("yfkuan"),  QStringLiteral("ysfu"),    QStringLiteral("yffu")};
    d.columns = {{QStringLiteral("xtitle"), QStringLiteral("按人员单位统计"), 260},
                 {QStringLiteral("yskuan"), QStringLiteral("应收款"), 165},
                 {QStringLiteral("ysfu"), QStringLiteral("已收款"), 165},
                 {QStringLiteral("ysmoney"), QStringLiteral("应收欠款"), 165},
                 {QStringLiteral("yfkuan"), QStringLiteral("应付款"), 165},
                 {QStringLiteral("yffu"), QStringLiteral("已付款"), 165},
                 {QStringLiteral("yfmoney"), QStringLiteral("应付欠款"), 165}};
    d.firstTitleFollowsGrouping = true;
    d.firstDirectionFields = {QStringLiteral("yskuan"), QStringLiteral("ysfu"), QStringLiteral("ysmoney")};
    d.secondDirectionFields = {QStringLiteral("yfkuan"), QStringLiteral("yffu"), QStringLiteral("yfmoney")};
    d.redField = QStringLiteral("ysmoney");
    d.greenField = QStringLiteral("yfmoney");
    d.exportTitle = QStringLiteral("应收应付");
    return d;
}

// The lines always come in this order: s, xgroup, then ftype and fs2z when asked for, then sdate,
// edate and fjzb. The callers append the rest.
QStringList headLines(const StatsDescription &d, const StatsQuery &q, bool ftype, bool direction)
{
    QStringList l{QStringLiteral("s=") + d.method, QStringLiteral("xgroup=") + QString::number(q.grouping)};
    if (ftype)
        l << QStringLiteral("ftype=") + q.ftype;
    if (direction)
        l << QStringLiteral("fs2z=") + QString::number(q.direction);
    l << QStringLiteral("sdate=") + q.start << QStringLiteral("edate=") + q.end << QStringLiteral("fjzb=") + q.jzbnum;
    return l;
}

// A number is taken as is; a string is trimmed and parsed, and text that does not parse or gives
// infinity or NaN counts as 0. A non-object item, a missing member and any other type also give 0.
double amountOf(const nlohmann::ordered_json &item, const QString &field)
{
    if (!item.is_object())
        return 0;
    const auto it = item.find(field.toStdString());
    if (it == item.end())
        return 0;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string()) {
        bool ok = false;
        const double v = QString::fromStdString(it->get<std::string>()).trimmed().toDouble(&ok);
        return ok && std::isfinite(v) ? v : 0;
    }
    return 0;
}

// A missing or null xtitle gives an empty label. A non-string value is shown as its JSON text, so
// a number 5 becomes "5".
QString titleOf(const nlohmann::ordered_json &item)
{
    if (!item.is_object())
        return QString();
    const auto it = item.find("xtitle");
    if (it == item.end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

} // namespace

const StatsDescription &IncomeExpenseStats()
{
    // Built once on first call; the page keeps its own copy in m_d.
    static const StatsDescription d = makeIncomeExpense();
    return d;
}

const StatsDescription &ReceivablesStats()
{
    static const StatsDescription d = makeReceivables();
    return d;
}

QString ByDayRangeMessage()
{
    return QStringLiteral("按日统计时，查询区间范围不能超过180天！！！");
}

QString BadDateMessage()
{
    return QStringLiteral("日期格式不正确，应为yyyy-mm-dd");
}

// The pattern only checks the shape. QDate then rejects days that do not exist, such as month 13
// or the 30th of February.
bool IsRequestDate(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    return form.match(text).hasMatch() && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

StatsRange StatsRangeRule(int grouping, const QString &start, const QString &end, const QDate &today)
{
    StatsRange r;
    r.start = start;
    // Start is checked before end, so when both are malformed the refusal names the start.
    for (const QString *text : {&start, &end}) {
        if (!text->isEmpty() && !IsRequestDate(*text)) {
            r.refusal = BadDateMessage();
            r.endRefused = text == &end;
            return r;
        }
    }
    // Only by-day grouping has a range limit.
    if (grouping != 0)
        return r;
    const QDate last = end.isEmpty() ? today : QDate::fromString(end, QStringLiteral("yyyy-MM-dd"));
    // The limit is "more than" 180, so exactly 180 days passes. Example: a start 200 days before
    // the end gives a daysTo of 200, so the start moves to 180 days before the end. An empty start
    // is always corrected the same way.
    if (start.isEmpty() || QDate::fromString(start, QStringLiteral("yyyy-MM-dd")).daysTo(last) > kByDayMaxDays) {
        r.corrected = true;
        r.start = last.addDays(-kByDayMaxDays).toString(QStringLiteral("yyyy-MM-dd"));
    }
    return r;
}

QStringList StatsPlainLines(const StatsDescription &d, const StatsQuery &q)
{
    QStringList l = headLines(d, q, d.plainFtype, d.plainDirection);
    // Only the keyword is trimmed here; the advanced conditions in StatsAdvancedLines are sent as
    // given.
    l << QStringLiteral("xlike=") + trimText(q.keyword) << QStringLiteral("token=") + q.token
      << QStringLiteral("t=") + q.t;
    return l;
}

QStringList StatsAdvancedLines(const StatsDescription &d, const StatsQuery &q)
{
    QStringList l = headLines(d, q, d.advancedFtype, d.advancedDirection);
    l << QStringLiteral("xkey1=") + q.key1 << QStringLiteral("xkey2=") + q.key2 << QStringLiteral("token=") + q.token
      << QStringLiteral("t=") + q.t;
    return l;
}

StatsChartPoints StatsPointsOf(const StatsDescription &d, const nlohmann::ordered_json &items)
{
    StatsChartPoints p;
    if (!items.is_array())
        return p;
    // X is the item's position in the array, so the bars follow the reply order.
    int i = 0;
    for (const auto &item : items) {
        const QString label = titleOf(item);
        const double green = amountOf(item, d.greenField);
        p.red.append({double(i), amountOf(item, d.redField), label});
        // Expenses arrive negative; their bar shows the amount.
        p.green.append({double(i), d.greenMadePositive ? std::fabs(green) : green, label});
        ++i;
    }
    return p;
}

// Direction 1 shows only the first kind, so the second kind's fields are hidden, and direction 2
// does the reverse. Direction 0 or any other value hides nothing. The income-expense description
// has empty lists, so it never hides anything.
QStringList StatsHiddenFields(const StatsDescription &d, int direction)
{
    if (direction == 1)
        return d.secondDirectionFields;
    if (direction == 2)
        return d.firstDirectionFields;
    return {};
}

QString ChartPictureName(const QDateTime &now)
{
    // The name has no year, so pictures saved on the same day and time of different years get the
    // same name.
    return QStringLiteral("图表文件") + now.toString(QStringLiteral("MM-dd-hhmmss")) + QStringLiteral(".bmp");
}

} // namespace vemo::ledger
