// The list pages' grid without a service: the number column's toggle on a
// fresh install, the settle link's cells and the row numbers' column.

#include "ledgertestkit.h"
#include "ledgerwidgets.h"
#include "u_jzb.h"
#include "u_jzbadd.h"
#include "u_ysyf.h"

#include "datagrid.h"
#include "dataset.h"
#include "gridlayout.h"
#include "u_data.h"

#include "modalrun.h"
#include "textutil.h"

#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using vemo::ledger::LedgerListPage;

class ListGridTest : public vemo::test::OfflineLedgerTest {
protected:
    void SetUp() override
    {
        OfflineLedgerTest::SetUp();
        fs2z = QStringLiteral("sr");
    }

    // A receivable row: `outstanding` of 100.00 still open.
    static void addReceivable(TF_ysyf &page, qint64 id, double outstanding)
    {
        page.dataset->appendRow({id, QStringLiteral("Y%1").arg(id), QStringLiteral("货款"), QStringLiteral("李四公司"),
                                 100.0, QString(), QString(), QStringLiteral("alice01"), QStringLiteral("爱丽丝"),
                                 sysmain->xdate, QStringLiteral("[]"), 100.0 - outstanding, outstanding,
                                 sysmain->xdate, QString()});
    }
};

} // namespace

// With no "gridset.ini" (a fresh install) the menu shows the number column
// at its width, scaled like the others, and hides it again.
TEST_F(ListGridTest, NumberColumnShowsAndHidesWithoutASavedLayout)
{
    struct Case {
        const char *name;
        std::function<LedgerListPage *()> make;
        QString field;
        int width; // at zoom 1
    };
    const Case cases[] = {
        {"journal", [] { return new TF_jzb; }, QStringLiteral("jid"), 140},
        {"receivables", [] { return new TF_ysyf; }, QStringLiteral("yid"), 120},
    };
    sysmain->bei = 1.5;
    ASSERT_FALSE(QFile::exists(vemo::gridLayoutPath(QStringLiteral("gridset"))));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LedgerListPage> page(c.make());
        page->show();
        QHeaderView *titles = page->grid->header();
        const int logical = page->grid->columnIndex(c.field);
        ASSERT_GE(logical, 0);
        EXPECT_TRUE(titles->isSectionHidden(logical));
        page->numberColumnItem->trigger();
        EXPECT_TRUE(page->grid->columnVisible(c.field));
        EXPECT_FALSE(titles->isSectionHidden(logical));
        EXPECT_EQ(titles->sectionSize(logical), int(vemo::roundHalfEven(c.width * 1.5)));
        page->numberColumnItem->trigger();
        EXPECT_FALSE(page->grid->columnVisible(c.field));
        EXPECT_TRUE(titles->isSectionHidden(logical));
        ASSERT_TRUE(waitIdle());
    }
}

// Only a cell that shows "还款" opens the settlement; the empty cell of a
// settled row is no link.
TEST_F(ListGridTest, OnlyTheSettleCellOfAnOpenRowOpensTheEditor)
{
    sysmain->rights = {QStringLiteral("3"), QStringLiteral("5")};
    TF_ysyf page;
    page.show();
    ASSERT_TRUE(waitIdle());
    addReceivable(page, 1, 0.0);  // settled
    addReceivable(page, 2, 40.0); // open
    QList<double> opened;
    vemo::setModalRunner([&](QDialog *d) {
        if (auto *editor = qobject_cast<Tf_jzbadd *>(d))
            opened.append(editor->amountBox()->value());
        return int(QDialog::Rejected);
    });
    QTableView *view = page.grid->view();
    const int link = page.grid->columnIndex(QStringLiteral("btn"));
    const struct {
        int row;
        QString text;
        bool opens;
    } cases[] = {{0, QString(), false}, {1, QStringLiteral("还款"), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        opened.clear();
        const QModelIndex cell = view->model()->index(c.row, link);
        EXPECT_EQ(cell.data().toString(), c.text);
        view->scrollTo(cell);
        const QPoint at = view->visualRect(cell).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(opened, c.opens ? QList<double>{40.0} : QList<double>{});
        QTest::mouseMove(view->viewport(), at);
        EXPECT_EQ(view->viewport()->cursor().shape(), c.opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

// The row numbers' column is as wide as its largest number needs, at the
// styled font, whatever the count.
TEST_F(ListGridTest, RowNumbersFitTheLargestNumberShown)
{
    sysmain->rights = {QStringLiteral("0")};
    fs2z = QStringLiteral("sr");
    TF_jzb page;
    page.show();
    ASSERT_TRUE(waitIdle());
    QHeaderView *rows = page.grid->view()->verticalHeader();
    ASSERT_TRUE(rows->isVisible());
    const int margin = rows->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, rows);
    for (int count : {9, 10, 20, 100}) {
        SCOPED_TRACE(count);
        page.dataset->emptyDataset();
        for (int r = 0; r < count; ++r)
            page.dataset->appendRow({qint64(r + 1)});
        QCoreApplication::processEvents();
        const int need = QFontMetrics(rows->font()).horizontalAdvance(QString::number(count)) + 2 * margin;
        EXPECT_GE(rows->width(), need);
        EXPECT_EQ(page.grid->view()->verticalHeader()->width(), page.grid->rowNumberWidth());
    }
    EXPECT_EQ(fontHeightOf(rows), scaledFontHeight(sysmain->fontsize, sysmain->bei));
}

// The horizontal scroll bar's thumb stands out from its track.
TEST_F(ListGridTest, ScrollBarThumbStandsOutFromItsTrack)
{
    sysmain->rights = {QStringLiteral("0")};
    TF_jzb page;
    page.resize(500, 400);
    page.show();
    ASSERT_TRUE(waitIdle());
    QScrollBar *bar = page.grid->view()->horizontalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->isVisible() && bar->maximum() > 0; }, 5000));
    bar->setValue(0);
    const QImage image = bar->grab().toImage();
    // The thumb sits at the left end of the track (after the arrow), the
    // far end of the track is bare.
    const int y = image.height() / 2;
    const QColor thumb = image.pixelColor(int(image.width() * 0.1), y);
    const QColor track = image.pixelColor(int(image.width() * 0.85), y);
    const int contrast = std::abs(thumb.lightness() - track.lightness());
    EXPECT_GE(contrast, 60) << thumb.name().toStdString() << " on " << track.name().toStdString();
}
