// The statistics pages' decisions, without widgets.
#include "statsquery.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace vemo::ledger;
using Json = nlohmann::ordered_json;

namespace {

StatsQuery sample()
{
    // Every field is set. The keyword is padded with spaces and a tab, and key2 is a null string.
    StatsQuery q;
    q.grouping = 2;
    q.ftype = QStringLiteral("srzc");
    q.direction = 1;
    q.start = QStringLiteral("2026-03-01");
    q.end = QStringLiteral("2026-04-30");
    q.jzbnum = QStringLiteral("b2");
    q.keyword = QStringLiteral("  饭店 \t");
    q.key1 = QStringLiteral("jother2<>!*abc");
    q.key2 = QString();
    q.token = QStringLiteral("tok");
    q.t = QStringLiteral("1700000000");
    return q;
}

TEST(StatsRequests, EachQueryCarriesExactlyItsFieldsInOrder)
{
    StatsQuery ysyf = sample();
    ysyf.ftype = QStringLiteral("ysyf");
    const struct {
        const char *name;
        QStringList got, want;
    } cases[] = {
        {"income-expense plain",
         StatsPlainLines(IncomeExpenseStats(), sample()),
         {"s=Wjzblist.getchart", "xgroup=2", "ftype=srzc", "fs2z=1", "sdate=2026-03-01", "edate=2026-04-30",
          "fjzb=b2", "xlike=饭店", "token=tok", "t=1700000000"}},
        {"income-expense advanced",
         StatsAdvancedLines(IncomeExpenseStats(), sample()),
         {"s=Wjzblist.getchart", "xgroup=2", "ftype=srzc", "fs2z=1", "sdate=2026-03-01", "edate=2026-04-30",
          "fjzb=b2", "xkey1=jother2<>!*abc", "xkey2=", "token=tok", "t=1700000000"}},
        {"receivables plain",
         StatsPlainLines(ReceivablesStats(), ysyf),
         {"s=Wysyflist.getchartnew", "xgroup=2", "fs2z=1", "sdate=2026-03-01", "edate=2026-04-30", "fjzb=b2",
          "xlike=饭店", "token=tok", "t=1700000000"}},
        {"receivables advanced",
         StatsAdvancedLines(ReceivablesStats(), ysyf),
         {"s=Wysyflist.getchartnew", "xgroup=2", "ftype=ysyf", "sdate=2026-03-01", "edate=2026-04-30", "fjzb=b2",
          "xkey1=jother2<>!*abc", "xkey2=", "token=tok", "t=1700000000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(StatsRequests, ByDayRuleAllowsAtMost180Days)
{
    const QDate end(2026, 6, 30);
    const struct {
        int grouping;
        int days;
        bool corrected;
        int daysAfter;
    } cases[] = {
        {0, 179, false, 179}, {0, 180, false, 180}, {0, 181, true, 180}, {0, 900, true, 180},
        {1, 181, false, 181}, {3, 900, false, 900}, {8, 365, false, 365},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.grouping * 1000 + c.days);
        // The date passed as today lies after end, and no end is open here.
        const StatsRange r = StatsRangeRule(c.grouping, end.addDays(-c.days).toString(Qt::ISODate),
                                            end.toString(Qt::ISODate), QDate(2027, 1, 1));
        EXPECT_TRUE(r.refusal.isEmpty());
        EXPECT_EQ(r.corrected, c.corrected);
        EXPECT_EQ(QDate::fromString(r.start, Qt::ISODate).daysTo(end), c.daysAfter);
    }
    EXPECT_EQ(ByDayRangeMessage(), QStringLiteral("按日统计时，查询区间范围不能超过180天！！！"));
}

// A box text that is not a date as the requests send it is refused before
// anything is sent; empty texts are open ends, which the by-day rule counts
// as longer than its limit (an open end is today).
TEST(StatsRequests, DateTextsAreSentAsTypedOrRefused)
{
    const QDate today(2026, 4, 30);
    const struct {
        int grouping;
        const char *start, *end;
        const char *refused; // "start", "end" or ""
        bool corrected;
        const char *sent; // the start the query goes on with
    } cases[] = {
        {3, "2026-12-1", "2026-12-31", "start", false, ""},
        {3, "2026-01-01", "2025-13-01", "end", false, ""},
        {0, "2026-02-30", "2026-03-01", "start", false, ""},
        {3, " 2026-01-01", "2026-03-01", "start", false, ""},
        {3, "2026/01/01", "2026-03-01", "start", false, ""},
        {3, "2026-01-01", "2026-03-01", "", false, "2026-01-01"},
        {3, "", "", "", false, ""},
        {0, "", "2026-03-01", "", true, "2025-09-02"},
        {0, "2025-01-01", "", "", true, "2025-11-01"},
        {0, "2026-03-01", "", "", false, "2026-03-01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " ~ " + c.end);
        const StatsRange r = StatsRangeRule(c.grouping, QString::fromUtf8(c.start), QString::fromUtf8(c.end), today);
        // endRefused tells which of the two texts was refused.
        EXPECT_EQ(r.refusal.isEmpty() ? "" : r.endRefused ? "end" : "start", std::string(c.refused));
        if (*c.refused) {
            EXPECT_EQ(r.refusal, QStringLiteral("日期格式不正确，应为yyyy-mm-dd"));
            continue;
        }
        EXPECT_EQ(r.corrected, c.corrected);
        EXPECT_EQ(r.start, QString::fromUtf8(c.sent));
    }
}

TEST(StatsChart, PointsFollowTheItemsAndExpensesArePositiveByValue)
{
    const Json items = Json::parse(R"([
        {"xtitle": "餐饮", "srmoney": 0, "zcmoney": -120.5},
        {"xtitle": "餐饮", "srmoney": 100, "zcmoney": -30},
        {"xtitle": "", "srmoney": "12.30", "zcmoney": "-0.05"},
        {"srmoney": "abc"}
    ])");
    // x is the item's index, and the label is xtitle or empty when it is missing. Amounts may be
    // numbers or numeric strings ("12.30" gives 12.3); a missing or unparsable amount gives 0.
    // Expenses are negated, so -120.5 becomes 120.5.
    const StatsChartPoints p = StatsPointsOf(IncomeExpenseStats(), items);
    const QList<StatsPoint> red{{0, 0, "餐饮"}, {1, 100, "餐饮"}, {2, 12.3, ""}, {3, 0, ""}};
    const QList<StatsPoint> green{{0, 120.5, "餐饮"}, {1, 30, "餐饮"}, {2, 0.05, ""}, {3, 0, ""}};
    EXPECT_EQ(p.red, red);
    EXPECT_EQ(p.green, green);

    // Receivables: outstanding amounts, the green one exactly as given.
    const Json owed = Json::parse(R"([{"xtitle": "甲", "ysmoney": 49.5, "yfmoney": -5, "yskuan": 100}])");
    // Red is ysmoney and green is yfmoney, the negative -5 kept unchanged.
    const StatsChartPoints q = StatsPointsOf(ReceivablesStats(), owed);
    EXPECT_EQ(q.red, (QList<StatsPoint>{{0, 49.5, "甲"}}));
    EXPECT_EQ(q.green, (QList<StatsPoint>{{0, -5, "甲"}}));
    // An items value that is not an array gives no points.
    EXPECT_TRUE(StatsPointsOf(IncomeExpenseStats(), Json::object()).red.isEmpty());
}

TEST(StatsList, DirectionHidesTheOtherSidesColumns)
{
    const QStringList receivable{"yskuan", "ysfu", "ysmoney"};
    const QStringList payable{"yfkuan", "yffu", "yfmoney"};
    // Receivables direction 0 hides nothing, 1 hides the payable columns and 2 the receivable
    // ones. The income-expense page never hides any.
    EXPECT_EQ(StatsHiddenFields(ReceivablesStats(), 0), QStringList());
    EXPECT_EQ(StatsHiddenFields(ReceivablesStats(), 1), payable);
    EXPECT_EQ(StatsHiddenFields(ReceivablesStats(), 2), receivable);
    for (int direction : {0, 1, 2})
        EXPECT_EQ(StatsHiddenFields(IncomeExpenseStats(), direction), QStringList());
}

TEST(StatsChart, PictureNameCarriesMonthDayAndTime)
{
    // Month-day 03-07 followed by the time as hhmmss, 090504.
    EXPECT_EQ(ChartPictureName(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4))), QStringLiteral("图表文件03-07-090504.bmp"));
}

} // namespace
