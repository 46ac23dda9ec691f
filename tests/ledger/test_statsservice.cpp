// The statistics pages against vemoservice over a small fixed ledger.
#include "barchart.h"
#include "clock.h"
#include "datagrid.h"
#include "dataset.h"
#include "dialogs.h"
#include "ledgerwidgets.h"
#include "ledgertest.h"
#include "ledgertestkit.h"
#include "statsledger.h"
#include "u_data.h"
#include "u_jzbtj.h"
#include "u_style.h"
#include "u_ysyftj.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace vemo::ledger;
using namespace vemo::test;

namespace {

class StatsAgainstService : public vemo::test::LedgerWindowTest {
protected:
    void SetUp() override
    {
        LedgerWindowTest::SetUp();
        ASSERT_TRUE(ledger.ok()) << ledger.service.lastOutput().toStdString();
        viewer3 = ledger.addSubUser(QStringLiteral("viewer3"), QStringLiteral("3"));
        const QString db = QString::fromStdString(
            vemo::service::Service::databaseFile(ledger.service.dataDir().toStdString()));
        std::string error;
        ASSERT_TRUE(fillStatsLedger(db, "boss01", &error)) << error;
        vemo::setClock(&clock);
        sysmain->apiurl = ledger.service.apiUrl();
        sysmain->jzbnum = QStringLiteral("sys");
        sysmain->token = ledger.admin;
    }
    void TearDown() override
    {
        vemo::setClock(nullptr);
        LedgerWindowTest::TearDown();
    }

    // Sets the boxes, presses "查询" and waits for the reply.
    void query(StatsPage &page, int grouping, int direction)
    {
        // The combo indexes are set before the button is pressed, because the search reads the
        // boxes when it is clicked.
        page.com_group->setCurrentIndex(grouping);
        page.com_fs2z->setCurrentIndex(direction);
        page.date_s->setDate(QDate(2026, 3, 1));
        page.date_e->setDate(QDate(2026, 4, 30));
        bool done = false;
        // The connection is made before the button is pressed, so a reset that arrives while
        // btn_searchClick runs is not missed.
        QMetaObject::Connection c = QObject::connect(page.dataset, &vemo::MemDataset::reset, [&] { done = true; });
        page.btn_searchClick();
        // The wait ends on a reset or on any recorded message. A refused or failed query raises no
        // reset, but it still ends the wait at once instead of running out the 30-second limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done || !rec->messages().isEmpty(); }, 30000));
        // This disconnect has to happen, because the lambda captures the local `done` by reference
        // and a later reset would otherwise write to a dead stack slot.
        QObject::disconnect(c);
    }

    // Builds each record as its cells' display texts joined by '|', in the page's own column
    // order. A case can then state a whole row as one string, such as
    // "label|130.00|-30.00|100.00".
    static QStringList rows(const StatsPage &page)
    {
        QStringList out;
        const vemo::MemDataset &ds = *page.dataset;
        for (int r = 0; r < ds.recordCount(); ++r) {
            QStringList cells;
            for (const StatsColumn &c : page.description().columns)
                cells << ds.displayText(r, ds.fieldIndex(c.field));
            out << cells.join(u'|');
        }
        return out;
    }

    // Returns one footer text per column, in the same column order as rows, so the first entry is
    // the label column's footer.
    static QStringList footers(const StatsPage &page)
    {
        QStringList out;
        for (const StatsColumn &c : page.description().columns)
            out << page.grid->footerText(c.field);
        return out;
    }

    LedgerService ledger;
    QString viewer3;
    // The clock is fixed at 10:00 on one day. SetUp installs it, so every read of the current time
    // during a test gives the same value.
    vemo::FixedClock clock{QDateTime(QDate(2026, 4, 30), QTime(10, 0))};
};

TEST_F(StatsAgainstService, IncomeAndExpenseByMonthAndByCategoryToTheCent)
{
    // fs2z is assigned before the page object exists, here and in every test below, so the page
    // sees this value from its construction on.
    fs2z = QStringLiteral("srzc");
    TF_jzbtj page;
    // green holds the expected y of each green bar, one per row. It is the expense column without
    // its sign (the -92.44 row gives 92.44) and 0 where a row has no expense.
    const struct {
        int grouping, direction;
        QStringList rows;
        QStringList footers;
        QList<double> green;
    } cases[] = {
        {1, 0, {"2026-03|130.00|-30.00|100.00", "2026-04|271.05|-92.44|178.61"},
         {"合计：", "401.05", "-122.44", "278.61"}, {30.00, 92.44}},
        {2, 0,
         {"交通|0.00|-12.34|-12.34", "付款|0.00|-80.00|-80.00", "工资|350.55|0.00|350.55", "收款|50.50|0.00|50.50",
          "餐饮|0.00|-30.10|-30.10"},
         {"合计：", "401.05", "-122.44", "278.61"}, {12.34, 80.00, 0, 0, 30.10}},
        {2, 1, {"工资|350.55|0.00|350.55", "收款|50.50|0.00|50.50"}, {"合计：", "401.05", "0.00", "401.05"}, {0, 0}},
    };
    // In the first case the footers are sums of the rows: 130.00 + 271.05 = 401.05, -30.00 - 92.44
    // = -122.44, and 401.05 - 122.44 = 278.61. The direction-1 case keeps only rows with income,
    // so its expense footer is 0.00.
    for (const auto &c : cases) {
        // The trace value packs the case into one number: grouping 2 with direction 1 shows as 21.
        SCOPED_TRACE(c.grouping * 10 + c.direction);
        query(page, c.grouping, c.direction);
        EXPECT_TRUE(rec->messages().isEmpty()) << rec->messages().join('|').toStdString();
        EXPECT_EQ(rows(page), c.rows);
        EXPECT_EQ(footers(page), c.footers);
        QList<double> green;
        for (const StatsPoint &p : page.Chart1->greenSeries().points)
            green << p.y;
        EXPECT_EQ(green, c.green);
        // The chart has one group per table row, and each red point carries the label of its row's
        // first cell.
        ASSERT_EQ(page.Chart1->groupCount(), c.rows.size());
        for (int i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(page.Chart1->redSeries().points[i].label, c.rows[i].section(u'|', 0, 0));
    }
}

TEST_F(StatsAgainstService, ReceivablesByMonthAndByCounterpartToTheCent)
{
    fs2z = QStringLiteral("ysyf");
    TF_ysyftj page;
    // In each row the third cell is the first cell less the second: 100.00 - 50.50 = 49.50. The
    // footers sum the months: 100.00 + 20.00 = 120.00 and 49.50 + 20.00 = 69.50.
    query(page, 1, 0);
    EXPECT_EQ(rows(page), (QStringList{"2026-03|100.00|50.50|49.50|80.00|80.00|0.00",
                                       "2026-04|20.00|0.00|20.00|40.00|0.00|40.00"}));
    EXPECT_EQ(footers(page), (QStringList{"合计：", "120.00", "50.50", "69.50", "120.00", "80.00", "40.00"}));
    query(page, 3, 0);
    EXPECT_EQ(rows(page), (QStringList{"|0.00|0.00|0.00|40.00|0.00|40.00", "丙车行|20.00|0.00|20.00|0.00|0.00|0.00",
                                       "乙饭店|0.00|0.00|0.00|80.00|80.00|0.00",
                                       "甲公司|100.00|50.50|49.50|0.00|0.00|0.00"}));
    // The empty counterpart keeps its own bar.
    ASSERT_EQ(page.Chart1->groupCount(), 4);
    // The bars follow the sorted rows. The green bar of the empty-labelled first row is its last
    // cell (40), and the red bar of the fourth row is its third cell (49.5).
    EXPECT_EQ(page.Chart1->greenSeries().points[0].y, 40);
    EXPECT_EQ(page.Chart1->redSeries().points[3].y, 49.5);
}

TEST_F(StatsAgainstService, AUserWithoutTheRightIsRefusedAndThePageKeepsItsFigures)
{
    fs2z = QStringLiteral("srzc");
    TF_jzbtj page;
    query(page, 1, 0);
    // The first query runs with the admin token and loads two month rows. This gives the page
    // figures that must survive the refused query.
    ASSERT_EQ(page.dataset->recordCount(), 2);
    // viewer3 holds the value addSubUser returned for the user added with "3". Putting it in
    // sysmain->token makes the next query run as that user.
    sysmain->token = viewer3;
    query(page, 2, 0);
    EXPECT_EQ(rec->messages(),
              QStringList{QStringLiteral("您没有【收支记账查看权限】，请联系您的账本管理员帮你开通权限。")});
    // The refusal raises only the message: the dataset and the chart keep the two rows from the
    // earlier query.
    EXPECT_EQ(page.dataset->recordCount(), 2);
    EXPECT_EQ(page.Chart1->groupCount(), 2);
}

// A start typed as "2026-12-1" is no date the requests send: the page says
// so and sends nothing, so no total over the whole history (the May
// entries included) ever shows; the figures of the last range stay.
TEST_F(StatsAgainstService, ATypedDateThatIsNoDateSendsNothing)
{
    // make builds either page kind behind the StatsPage base, so one loop body checks both pages.
    struct Case {
        const char *kind;
        std::function<StatsPage *()> make;
        QStringList footers;
    };
    const Case cases[] = {
        {"srzc", [] { return new TF_jzbtj; }, {"合计：", "401.05", "-122.44", "278.61"}},
        {"ysyf", [] { return new TF_ysyftj; }, {"合计：", "120.00", "50.50", "69.50", "120.00", "80.00", "40.00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        fs2z = QString::fromLatin1(c.kind);
        rec->clear();
        std::unique_ptr<StatsPage> page(c.make());
        query(*page, 1, 0);
        // waitIdle lets the good query finish completely before the reply counter is connected, so
        // only resets caused by the bad dates would be counted.
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(footers(*page), c.footers);
        int replies = 0;
        QObject::connect(page->dataset, &vemo::MemDataset::reset, [&] { ++replies; });
        // One text has a one-digit day and the other has month 13. Neither counts as a date, and
        // each should be refused before any request goes out.
        for (const char *typed : {"2026-12-1", "2025-13-01"}) {
            rec->clear();
            page->date_s->setText(QString::fromLatin1(typed));
            for (bool advanced : {false, true}) {
                advanced ? page->btn_hightClick() : page->btn_searchClick();
                // No search thread runs straight after either button, which shows that neither
                // press started a request.
                EXPECT_EQ(TSearchThread::RunningCount(), 0);
            }
            // There is one message per press and two presses per typed text, so the list holds the
            // date-format message twice.
            EXPECT_EQ(rec->messages(), QStringList(2, QStringLiteral("日期格式不正确，应为yyyy-mm-dd")));
        }
        ASSERT_TRUE(waitIdle());
        // The short extra wait gives a stray reply time to arrive before replies is checked.
        QTest::qWait(50);
        EXPECT_EQ(replies, 0);
        EXPECT_EQ(footers(*page), c.footers);
    }
}

} // namespace
