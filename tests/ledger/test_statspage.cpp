// The statistics pages and their chart, offscreen.
#include "barchart.h"
#include "ledgertestkit.h"
#include "clock.h"
#include "conditionpanel.h"
#include "datagrid.h"
#include "dataset.h"
#include "dialogs.h"
#include "ledgerwidgets.h"
#include "statspage.h"
#include "u_data.h"
#include "u_jzbtj.h"
#include "u_style.h"
#include "u_ysyftj.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace vemo::ledger;

namespace {

class StatsPageTest : public vemo::test::LedgerWindowTest {
protected:
    void SetUp() override
    {
        LedgerWindowTest::SetUp();
        // The clock is pinned before any page is built, because the default dates in requests and
        // the proposed picture name are derived from it.
        vemo::setClock(&clock);
        sysmain->token = QStringLiteral("tok");
        sysmain->jzbnum = QStringLiteral("sys");
        // Every request a page would send lands here instead of going out, one entry of key=value
        // lines per query, so sent.size() counts the queries a step issued.
        StatsPage::SetSender([this](StatsPage *, const QStringList &lines) { sent.append(lines); });
    }
    void TearDown() override
    {
        // The sender and clock are reset before the base teardown, so no later test calls the
        // lambda that points back at this fixture.
        StatsPage::SetSender({});
        vemo::setClock(nullptr);
        LedgerWindowTest::TearDown();
    }

    static QString field(const QStringList &lines, const QString &name)
    {
        for (const QString &l : lines)
            if (l.startsWith(name + u'='))
                return l.mid(name.size() + 1);
        return QStringLiteral("<none>");
    }

    // Fixed at 2026-04-30 10:00. Default queries start one month earlier, at 2026-03-31, and the
    // saved chart name becomes 04-30-100000.
    vemo::FixedClock clock{QDateTime(QDate(2026, 4, 30), QTime(10, 0))};
    QList<QStringList> sent;
};

const char *const kTwoGroups = R"({"ret":200,"msg":"ok","data":{"code":200,"msg":"ok","items":[
    {"xtitle":"餐饮","srmoney":100,"zcmoney":-30},
    {"xtitle":"餐饮","srmoney":0.1,"zcmoney":-0.2}]}})";

TEST_F(StatsPageTest, OpensOnItsStartGroupingAndRunsThePlainQueryAtOnce)
{
    // The global fs2z is set before each page is built. The income-expense page's plain request
    // carries it as ftype.
    fs2z = QStringLiteral("srzc");
    TF_jzbtj page;
    page.show();
    // Showing the page is enough to issue one plain query; no button is clicked.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(page.com_group->currentText(), QStringLiteral("按账户统计"));
    EXPECT_EQ(page.com_fs2z->currentText(), QStringLiteral("收支全部"));
    EXPECT_EQ(page.PageControl1->currentIndex(), 1);
    EXPECT_EQ(page.PageControl1->tabText(0), QStringLiteral("图表统计"));
    EXPECT_EQ(field(sent[0], "xgroup"), "3");
    EXPECT_EQ(field(sent[0], "ftype"), "srzc");
    EXPECT_EQ(field(sent[0], "fs2z"), "0");
    // One month before the fixed clock date.
    EXPECT_EQ(field(sent[0], "sdate"), "2026-03-31");
    EXPECT_EQ(field(sent[0], "edate"), "2026-04-30");

    fs2z = QStringLiteral("ysyf");
    TF_ysyftj owed;
    owed.show();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(owed.com_group->currentText(), QStringLiteral("按人员/单位统计"));
    EXPECT_EQ(owed.grid->columnTitle(0), QStringLiteral("按人员单位统计"));
    // The receivables plain request carries no ftype line at all, even though fs2z was set to
    // ysyf.
    EXPECT_EQ(field(sent[1], "ftype"), "<none>");
    EXPECT_EQ(field(sent[1], "fs2z"), "0");
    EXPECT_TRUE(rec->messages().isEmpty());
}

TEST_F(StatsPageTest, ByDayOver180DaysIsCorrectedBeforeItIsSent)
{
    TF_jzbtj page;
    page.show();
    sent.clear();
    // Index 0 is the by-day grouping. A start 181 days back is one day over its limit.
    page.com_group->setCurrentIndex(0);
    page.date_s->setDate(QDate(2026, 4, 30).addDays(-181));
    page.btn_searchClick();
    // The query is still sent once. The start is first moved to exactly 180 days back and the
    // warning is shown.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("按日统计时，查询区间范围不能超过180天！！！")});
    EXPECT_EQ(page.date_s->date(), QDate(2026, 4, 30).addDays(-180));
    EXPECT_EQ(field(sent[0], "sdate"), QDate(2026, 4, 30).addDays(-180).toString(Qt::ISODate));
    // With the corrected range in the box, a second search sends without a warning.
    rec->clear();
    page.btn_searchClick();
    EXPECT_TRUE(rec->messages().isEmpty());
}

TEST_F(StatsPageTest, AdvancedPanelSendsItsTwoConditionsAndBlocksThePlainQuery)
{
    TF_jzbtj page;
    page.resize(1178, 748);
    page.show();
    sent.clear();
    ConditionPanel *panel = page.Group_search;
    EXPECT_TRUE(panel->isHidden());
    QStringList fields;
    for (int i = 0; i < panel->Com_akey->count(); ++i)
        fields << panel->Com_akey->itemText(i);
    // The first entry of each condition combo is a prompt, not a field.
    EXPECT_EQ(fields, (QStringList{"请选择查询条件", "账户", "人员单位", "业务项目", "制单人", "标签", "备注", "备用"}));
    EXPECT_EQ(panel->Com_bkey->itemText(0), QStringLiteral("请选择更多查询条件"));

    page.Edt_key->setText(QStringLiteral("abc"));
    // Opening the advanced panel clears and locks the keyword box and disables its button. Text
    // typed for a plain query therefore cannot reach an advanced one.
    page.Edt_keyButtonClick();
    EXPECT_TRUE(page.advancedOpen());
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(page.Edt_key->text().isEmpty());
    EXPECT_TRUE(page.Edt_key->isReadOnly());
    EXPECT_FALSE(page.Edt_key->button()->isEnabled());
    // While the panel is open, the plain search sends nothing and only tells the user to use the
    // panel's button.
    page.btn_searchClick();
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("高级查询时，请点下面按钮")});

    // Each row sets the first condition (field, operator, value) and the second (field, value),
    // then gives the expected xkey1 and xkey2. A blank first value, or the prompt chosen as the
    // field, drops that condition. A prompt as the second field drops the second condition. The
    // second value " a b " is sent untrimmed.
    const struct {
        QString field, op, value;
        QString second, secondValue;
        QString key1, key2;
    } cases[] = {
        {"备注", "<>", "abc", "请选择更多查询条件", "x", "jother2<>!*abc", ""},
        {"备注", "=", "   ", "账户", "现金", "", "jbank=!*现金"},
        {"请选择查询条件", "=", "abc", "标签", " a b ", "", "jmark=!* a b "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key1.toStdString() + "|" + c.key2.toStdString());
        sent.clear();
        panel->Com_akey->setCurrentText(c.field);
        panel->Com_atype->setCurrentText(c.op);
        panel->Edt_avalue->setText(c.value);
        panel->Com_bkey->setCurrentText(c.second);
        panel->edt_bvalue->setText(c.secondValue);
        // The panel's button sends an advanced request, with xkey1/xkey2 in place of xlike. The
        // page also keeps both keys in FXKey1/FXKey2.
        panel->btn_hight->click();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(field(sent[0], "xkey1"), c.key1);
        EXPECT_EQ(field(sent[0], "xkey2"), c.key2);
        EXPECT_EQ(field(sent[0], "xlike"), "<none>");
        EXPECT_EQ(page.FXKey1, c.key1);
        EXPECT_EQ(page.FXKey2, c.key2);
    }

    // Closing the panel unlocks the keyword box and lets the plain search send again.
    page.SpeedButton1Click();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(page.Edt_key->isReadOnly());
    EXPECT_TRUE(page.Edt_key->button()->isEnabled());
    sent.clear();
    page.btn_searchClick();
    EXPECT_EQ(sent.size(), 1);

    // The receivables page offers its own fields.
    TF_ysyftj owed;
    QStringList owedFields;
    // Starts at 1 to skip the prompt entry.
    for (int i = 1; i < owed.Group_search->Com_bkey->count(); ++i)
        owedFields << owed.Group_search->Com_bkey->itemText(i);
    EXPECT_EQ(owedFields, (QStringList{"科目", "业务项目", "人员单位", "制单人", "经手人", "备注"}));
}

TEST_F(StatsPageTest, ReplyFillsChartAndListWithBalanceAndFooters)
{
    TF_jzbtj page;
    page.show();
    // ChartDone receives the reply text. Here it is fed directly with the canned reply instead of
    // a network answer.
    page.ChartDone(QString::fromUtf8(kTwoGroups));
    ASSERT_EQ(page.dataset->recordCount(), 2);
    // yumoney is not in the reply. It is derived as srmoney + zcmoney = 70 and shown with two
    // decimals.
    EXPECT_EQ(page.dataset->displayText(0, page.dataset->fieldIndex("yumoney")), QStringLiteral("70.00"));
    EXPECT_EQ(page.grid->footerText("xtitle"), QStringLiteral("合计："));
    // The footers sum each column: 100 + 0.1 = 100.10, -30 + -0.2 = -30.20, and the balances 70 +
    // (-0.1) = 69.90.
    EXPECT_EQ(page.grid->footerText("srmoney"), QStringLiteral("100.10"));
    EXPECT_EQ(page.grid->footerText("zcmoney"), QStringLiteral("-30.20"));
    EXPECT_EQ(page.grid->footerText("yumoney"), QStringLiteral("69.90"));
    ASSERT_EQ(page.Chart1->groupCount(), 2);
    // The expense of -30 is drawn as a positive bar of 30.
    EXPECT_EQ(page.Chart1->greenSeries().points[0].y, 30);
    // Expense marks only above zero; income marks always.
    ASSERT_TRUE(page.Chart1->greenSeries().marked);
    EXPECT_FALSE(page.Chart1->greenSeries().marked(0));
    EXPECT_TRUE(page.Chart1->greenSeries().marked(0.01));
    // The red series has no predicate set, and that is how it gets a mark on every bar.
    EXPECT_FALSE(page.Chart1->redSeries().marked);
}

TEST_F(StatsPageTest, RefusedOrUnreadableReplyKeepsChartAndListTogether)
{
    TF_jzbtj page;
    page.show();
    // Two groups are loaded first, so each bad reply can be shown to leave them in place.
    page.ChartDone(QString::fromUtf8(kTwoGroups));
    const struct {
        const char *reply;
        const char *message;
    } cases[] = {
        {R"({"ret":200,"msg":"ok","data":{"code":403,"msg":"没有权限"}})", "没有权限"},
        {R"({"ret":404,"data":{},"msg":"网络可能开小差了，请检查一下网络1009"})", "网络可能开小差了，请检查一下网络1009"},
        {R"({"ret":200,"msg":"ok","data":{"code":200,"msg":"ok"}})", nullptr},
        {R"({"ret":200,"msg":"ok","data":{"code":200,"msg":"ok","items":{}}})", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        rec->clear();
        page.ChartDone(QString::fromUtf8(c.reply));
        EXPECT_EQ(rec->messages(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList());
        EXPECT_EQ(page.dataset->recordCount(), 2);
        EXPECT_EQ(page.Chart1->groupCount(), 2);
    }
    // Only a real array replaces the data, and an empty one clears both the list and the chart.
    page.ChartDone(QString::fromUtf8(R"({"ret":200,"msg":"ok","data":{"code":200,"msg":"ok","items":[]}})"));
    EXPECT_EQ(page.dataset->recordCount(), 0);
    EXPECT_EQ(page.Chart1->groupCount(), 0);
}

TEST_F(StatsPageTest, ReceivablesColumnsFollowTheDirectionAtEachQueryAndTheGroupingAtOnce)
{
    TF_ysyftj page;
    page.show();
    const QStringList receivable{"yskuan", "ysfu", "ysmoney"};
    const QStringList payable{"yfkuan", "yffu", "yfmoney"};
    const struct {
        int direction;
        bool receivableShown, payableShown;
    } cases[] = {{2, false, true}, {1, true, false}, {0, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.direction);
        page.com_fs2z->setCurrentIndex(c.direction);
        // Columns are hidden or shown only when a query runs, not when the direction combo
        // changes.
        page.btn_searchClick();
        for (const QString &f : receivable)
            EXPECT_EQ(page.grid->columnVisible(f), c.receivableShown) << f.toStdString();
        for (const QString &f : payable)
            EXPECT_EQ(page.grid->columnVisible(f), c.payableShown) << f.toStdString();
    }
    // Changing the direction alone changes nothing before the next query.
    page.com_fs2z->setCurrentIndex(2);
    EXPECT_TRUE(page.grid->columnVisible("yskuan"));

    // A grouping change retitles the first column at once, with no query needed.
    page.com_group->setCurrentIndex(2);
    EXPECT_EQ(page.grid->columnTitle(0), QStringLiteral("按科目统计"));
    page.ChartDone(QString::fromUtf8(R"({"ret":200,"msg":"ok","data":{"code":200,"msg":"ok","items":[
        {"xtitle":"甲","ysmoney":49.5,"yfmoney":0,"yskuan":100,"yfkuan":80,"ysfu":50.5,"yffu":80},
        {"xtitle":"乙","ysmoney":20,"yfmoney":40,"yskuan":20,"yfkuan":40,"ysfu":0,"yffu":0.25}]}})"));
    EXPECT_EQ(page.grid->footerText("yffu"), QStringLiteral("80.25"));
    EXPECT_EQ(page.grid->footerText("ysmoney"), QStringLiteral("69.50"));
    // Red carries the receivable outstanding amount ysmoney and green the payable yfmoney.
    EXPECT_EQ(page.Chart1->redSeries().points[0].y, 49.5);
    EXPECT_EQ(page.Chart1->greenSeries().points[1].y, 40);
    ASSERT_TRUE(page.Chart1->greenSeries().marked);
    // The green predicate rejects a negative amount, so -5 would get no mark.
    EXPECT_FALSE(page.Chart1->greenSeries().marked(-5));
}

TEST_F(StatsPageTest, ExportWritesTheShownColumnsUnderTheGroupingsTitle)
{
    TF_ysyftj page;
    page.show();
    page.com_group->setCurrentIndex(2);
    // Direction 2 hides the receivable columns before the reply arrives, so only the payable side
    // should be exported.
    page.com_fs2z->setCurrentIndex(2);
    page.btn_searchClick();
    page.ChartDone(QString::fromUtf8(R"({"ret":200,"msg":"ok","data":{"code":200,"msg":"ok","items":[
        {"xtitle":"房租","ysmoney":0,"yfmoney":40,"yskuan":0,"yfkuan":120,"ysfu":0,"yffu":80.5}]}})"));
    const QString path = dir.filePath(QStringLiteral("owed.xls"));
    // The recorder hands this path to the save dialog in place of a user's choice.
    rec->fileAnswers.append(path);
    page.MenuItem1Click();
    ASSERT_TRUE(rec->messages().isEmpty()) << rec->messages().join('|').toStdString();

    // The workbook is read back by a Python helper. It prints JSON with the sheets, their rows and
    // each cell's value under "v".
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VEMO_TEST_SOURCE_DIR "/core/read_workbook.py"), path});
    ASSERT_TRUE(reader.waitForFinished(60000) && reader.exitCode() == 0) << reader.readAllStandardError().toStdString();
    const auto book = nlohmann::ordered_json::parse(reader.readAllStandardOutput().toStdString())["sheets"];
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book[0]["name"], "应收应付");
    const auto &rows = book[0]["rows"];
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::string> titles;
    for (const auto &c : rows[0])
        titles.push_back(c["v"].get<std::string>());
    // Only the shown columns are written: the grouping's title, then the three payable columns.
    // The hidden receivable ones are absent.
    EXPECT_EQ(titles, (std::vector<std::string>{"按科目统计", "应付款", "已付款", "应付欠款"}));
    EXPECT_EQ(rows[1][0]["v"], "房租");
    // Amounts stay numeric cells: yfkuan 120, yffu 80.5, yfmoney 40, as given.
    EXPECT_EQ(rows[1][1]["v"].get<double>(), 120);
    EXPECT_EQ(rows[1][2]["v"].get<double>(), 80.5);
    EXPECT_EQ(rows[1][3]["v"].get<double>(), 40);
}

// ---- The chart --------------------------------------------------------------------

BarChart::Series series(QColor color, const QList<double> &values, const QStringList &labels)
{
    // Each point's x is its index. A label missing from labels becomes empty through value(i). The
    // third member stays empty.
    BarChart::Series s{color, {}, {}};
    for (int i = 0; i < values.size(); ++i)
        s.points.append({double(i), values[i], labels.value(i)});
    return s;
}

// Marks that would cover one another are moved away from their bars past
// the ones before them; one with no free place left is not drawn.
TEST(BarChartTest, ValueMarksNeverCoverOneAnother)
{
    const QRectF area(0, 0, 400, 100);
    const QRectF at60(50, 60, 80, 20);
    // Each box is 80x20. The second box overlaps the first horizontally (50..130 against 10..90),
    // so it is lifted by its height plus 2, to y 38. The third box starts where the first ends,
    // and the second has already moved away, so it stays. The fourth box clears both at y 16. The
    // fifth would need y -6, above the area's top. The downward sixth overlaps the first at
    // 60..80, and moving below it would pass the area's bottom of 100.
    const QList<QRectF> wanted{{10, 60, 80, 20}, at60, {90, 60, 80, 20}, at60, at60, {10, 75, 80, 20}};
    const QList<bool> upward{true, true, true, true, true, false};
    const QList<QRectF> placed = PlaceMarks(wanted, upward, area);
    ASSERT_EQ(placed.size(), wanted.size());
    EXPECT_EQ(placed[0], wanted[0]);               // the first stays
    EXPECT_EQ(placed[1], at60.translated(0, -22)); // lifted past the first
    EXPECT_EQ(placed[2], wanted[2]);               // free where it is
    EXPECT_EQ(placed[3], at60.translated(0, -44)); // past both
    EXPECT_TRUE(placed[4].isEmpty());              // no room above
    EXPECT_TRUE(placed[5].isEmpty());              // none below either

    // A by-day chart of twelve days of close, large values.
    BarChart chart;
    QList<StatsPoint> red, green;
    for (int i = 0; i < 12; ++i) {
        // Close, large values make the marks of neighbouring bars collide at this size.
        red.append({double(i), 123456.78 + i, QStringLiteral("2026-04-%1").arg(i + 1)});
        green.append({double(i), 98765.43 + i, QStringLiteral("2026-04-%1").arg(i + 1)});
    }
    chart.setSeries({Qt::red, red, {}}, {Qt::green, green, {}});
    const QList<BarChart::Mark> marks = chart.marksFor(QSize(900, 500));
    // One mark per bar: 12 groups times 2 series.
    ASSERT_EQ(marks.size(), 24);
    int drawn = 0;
    for (int i = 0; i < marks.size(); ++i) {
        drawn += !marks[i].box.isEmpty();
        for (int j = i + 1; j < marks.size(); ++j)
            EXPECT_FALSE(marks[i].box.intersects(marks[j].box)) << i << " " << j;
    }
    // More than half of the marks must still find a free place.
    EXPECT_GT(drawn, 12);
}

TEST(BarChartTest, EqualAndEmptyTitlesEachKeepTheirBarAndLabel)
{
    BarChart chart;
    chart.resize(900, 520);
    const QStringList labels{"餐饮", "餐饮", ""};
    // Two equal titles and an empty one, with a green value of 0 in the second group.
    chart.setSeries(series(Qt::red, {100, 60, 30}, labels), series(QColor(0, 128, 0), {30, 0, 45}, labels));
    chart.setLabelAngle(0);
    chart.show();
    // picture() renders only the plot widget, so its size equals plot()->size().
    const QImage image = chart.picture();
    ASSERT_EQ(image.size(), chart.plot()->size());
    ASSERT_GT(image.width(), 100);

    // layoutFor gives each group's bar rectangles and label anchor in the image's coordinates,
    // which lets pixel colours be checked at the bar centres.
    const BarChart::Layout layout = chart.layoutFor(image.size());
    ASSERT_EQ(layout.groups.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto &g = layout.groups[i];
        EXPECT_EQ(g.label, labels[i]);
        EXPECT_EQ(image.pixelColor(g.red.center().toPoint()), QColor(Qt::red));
        if (i != 1) { // a value of 0 has no height
            EXPECT_EQ(image.pixelColor(g.green.center().toPoint()), QColor(0, 128, 0));
        }
        if (i > 0) {
            // Equal titles still get separate groups at least 50 px apart.
            EXPECT_GT(g.labelAnchor.x(), layout.groups[i - 1].labelAnchor.x() + 50);
        }
        // Red left of the group's centre, green right of it.
        EXPECT_LE(g.red.right(), g.labelAnchor.x() + 0.5);
        EXPECT_GE(g.green.left(), g.labelAnchor.x() - 0.5);
    }
    // Bar heights follow the values, 100 against 60.
    EXPECT_GT(layout.groups[0].red.height(), layout.groups[1].red.height());
    // Both labels of the same title are drawn: ink under each group's centre.
    for (int i = 0; i < 2; ++i) {
        const QPoint at = layout.groups[i].labelAnchor.toPoint();
        bool ink = false;
        // Searches a 41 px wide box just below the anchor for any dark pixel.
        for (int dx = -20; dx <= 20 && !ink; ++dx)
            for (int dy = 2; dy < 30 && !ink; ++dy)
                ink = qGray(image.pixel(at.x() + dx, at.y() + dy)) < 128;
        EXPECT_TRUE(ink) << i;
    }
}

TEST(BarChartTest, WindowShowsTwelveGroupsAndScrollsZoomsAndTurns)
{
    BarChart chart;
    chart.resize(900, 520);
    QList<double> values;
    QStringList labels;
    for (int i = 0; i < 20; ++i) {
        values.append(i + 1);
        labels.append(QString::number(i));
    }
    chart.setSeries(series(Qt::red, values, labels), series(Qt::green, values, labels));
    const QSize size(900, 480);
    auto shown = [&] {
        QList<int> indexes;
        for (const auto &g : chart.layoutFor(size).groups)
            indexes.append(g.index);
        return indexes;
    };
    // The window holds 12 of the 20 groups, so the scroll maximum is 20 - 12 = 8.
    EXPECT_EQ(shown().size(), 12);
    EXPECT_EQ(shown().front(), 0);
    EXPECT_EQ(chart.scrollBar()->maximum(), 8);
    chart.scrollBar()->setValue(8);
    EXPECT_EQ(shown().front(), 8);
    EXPECT_EQ(shown().back(), 19);
    // widen shows one more group, 13, which lowers the maximum to 7.
    chart.widen();
    EXPECT_EQ(shown().size(), 13);
    EXPECT_EQ(chart.scrollBar()->maximum(), 7);
    // Narrowing repeatedly stops at a window of one group.
    for (int i = 0; i < 20; ++i)
        chart.narrow();
    EXPECT_EQ(chart.windowSize(), 1);
    EXPECT_EQ(shown().size(), 1);

    // A turned label needs more room under the axis than a flat one.
    chart.setWindowSize(12);
    chart.setLabelAngle(0);
    const double flat = chart.layoutFor(size).plot.bottom();
    chart.setLabelAngle(900);
    // The plot's bottom edge moves up or stays, leaving room for the turned labels.
    EXPECT_LE(chart.layoutFor(size).plot.bottom(), flat);
}

TEST_F(StatsPageTest, ChartIsSavedAsABitmapWithTheProposedName)
{
    TF_jzbtj page;
    page.resize(1000, 700);
    page.show();
    page.ChartDone(QString::fromUtf8(kTwoGroups));
    // This switches to the chart tab, index 0.
    page.MenuItem2Click();
    EXPECT_EQ(page.PageControl1->currentIndex(), 0);
    // The spin box sets the chart's label angle directly.
    page.SpinEdit1->setValue(900);
    EXPECT_EQ(page.Chart1->labelAngle(), 900);

    const QString path = dir.filePath(QStringLiteral("chart.bmp"));
    rec->fileAnswers.append(path);
    page.btn_more3Click();
    ASSERT_EQ(rec->calls.size(), 1);
    EXPECT_EQ(rec->calls[0].kind, QStringLiteral("save"));
    EXPECT_EQ(rec->calls[0].title, QStringLiteral("图表保存图片路径"));
    // The dialog text joins the filter description, the extension and the proposed name with '|'.
    // The name comes from the fixed clock: 04-30 and 100000.
    EXPECT_EQ(rec->calls[0].text, QStringLiteral("图片(*.bmp)|bmp|图表文件04-30-100000.bmp"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A BMP file begins with the bytes "BM".
    EXPECT_EQ(file.read(2), QByteArray("BM"));
    file.close();
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("bmp"));
    const QImage saved = reader.read();
    EXPECT_EQ(saved.size(), page.Chart1->plot()->size());
    // The saved pixels equal the chart's in-memory picture once converted to RGB32.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), page.Chart1->picture());
}

} // namespace
