// The list pages' grid without a service: the number column's toggle on a
// fresh install, the settle link's cells and the row numbers' column.

#include "ledgerlist.h"
#include "ledgerpages.h"
#include "ledgertestkit.h"
#include "ledgerwidgets.h"
#include "u_jzb.h"
#include "u_jzbadd.h"
#include "u_main.h"
#include "u_ysyf.h"

#include "datagrid.h"
#include "dataset.h"
#include "gridlayout.h"
#include "u_data.h"

#include "dialogs.h"
#include "modalrun.h"
#include "textutil.h"
#include "u_style.h"

#include <QDir>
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
        EXPECT_GE(titles->sectionSize(logical), scaledColumnWidth(c.width, sysmain->fontsize, 1.5));
        const QString number = vemo::ledger::WidestDocumentNumber(c.field == QLatin1String("yid") ? "Y" : "");
        EXPECT_GE(titles->sectionSize(logical), cellWidthFor(page->grid->view(), number));
        page->numberColumnItem->trigger();
        EXPECT_FALSE(page->grid->columnVisible(c.field));
        EXPECT_TRUE(titles->isSectionHidden(logical));
        ASSERT_TRUE(waitIdle());
    }
}

// At font height 24 every column has its designed width, widened only where
// the largest amount or a document number would not show whole; at 36 the
// widths grow by 36 / 24, and the amount and the number still show whole.
TEST_F(ListGridTest, ColumnsHaveTheirDesignedWidthsAndFitTheirFigures)
{
    const QString big = QStringLiteral("999999999.99");
    struct Case {
        const char *name;
        std::function<LedgerListPage *()> make;
        QString items; // one row in the list reply's form
        QList<std::pair<QString, int>> widths; // field, designed width at 24
        QStringList fitting;
        QString number;
    };
    const Case cases[] = {
        {"journal",
         [] { return new TF_jzb; },
         QStringLiteral(R"([{"id":7,"jid":"%1","jleixing":"工资","jmark":"","jcom":"","jmoney":-%2,"jother1":"",
             "jother2":"","jbank":"现金","fuser":"bob02","fname":"李四","jdate":"2025-01-02","jxiangmu":"",
             "jpicjson":"[]","jfid":""}])"),
         {{"jid", 140},
          {"jdate", 125},
          {"jcom", 200},
          {"jleixing", 190},
          {"jbank", 200},
          {"jmoney", 140},
          {"jxiangmu", 150},
          {"jmark", 150},
          {"jother1", 180},
          {"jother2", 200},
          {"fname", 150}},
         {QStringLiteral("jid"), QStringLiteral("jmoney")},
         vemo::ledger::WidestDocumentNumber(QString())},
        {"receivables",
         [] { return new TF_ysyf; },
         QStringLiteral(R"([{"id":7,"yid":"%1","yleixing":"货款","ycom":"李四公司","ymoney":-%2,"yxiangmu":"",
             "yother1":"","fuser":"bob02","fname":"李四","ydate":"2025-01-02","ypicjson":"[]","ysfmoney":-%2,
             "yyumoney":-%2,"ylastdate":"2025-02-02","ypeople":""}])"),
         {{"yid", 120},
          {"ydate", 130},
          {"ycom", 200},
          {"yleixing", 190},
          {"ymoney", 140},
          {"btn", 50},
          {"yxiangmu", 120},
          {"ylastdate", 150},
          {"yother1", 180},
          {"ypeople", 150},
          {"fname", 150}},
         {QStringLiteral("yid"), QStringLiteral("ymoney"), QStringLiteral("ysfmoney"), QStringLiteral("yyumoney")},
         vemo::ledger::WidestDocumentNumber(QStringLiteral("Y"))},
    };
    for (int fontsize : {24, 36}) {
        sysmain->fontsize = fontsize;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(fontsize));
            std::unique_ptr<LedgerListPage> page(c.make());
            ASSERT_TRUE(vemo::JsonItemsToDataset(
                *page->dataset, nlohmann::ordered_json::parse(c.items.arg(c.number, big).toStdString())));
            page->show();
            page->numberColumnItem->trigger(); // the number column shows
            QTableView *view = page->grid->view();
            const QFontMetrics titleFont(page->grid->header()->font());
            const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
            for (const auto &[field, designed] : c.widths) {
                const int width = page->grid->header()->sectionSize(page->grid->columnIndex(field));
                const int scaled = int(vemo::roundHalfEven(designed * fontsize / 24.0));
                EXPECT_GE(width, scaled) << field.toStdString();
                // Wider only for a figure, or a title that would be cut.
                const int title = titleFont.horizontalAdvance(page->grid->columnTitle(page->grid->columnIndex(field)));
                if (!c.fitting.contains(field)) {
                    EXPECT_LE(width, std::max(scaled, title + 16)) << field.toStdString();
                }
            }
            for (const QString &field : c.fitting) {
                const int logical = page->grid->columnIndex(field);
                const QString shown = view->model()->index(0, logical).data().toString();
                EXPECT_TRUE(shown == QStringLiteral("-") + big || shown == c.number) << shown.toStdString();
                const int need = view->fontMetrics().horizontalAdvance(shown) + margins;
                const int width = page->grid->header()->sectionSize(logical);
                EXPECT_LE(need, width) << field.toStdString();
                // Widened no further than the figure needs.
                EXPECT_LE(width, std::max(need + 6, int(vemo::roundHalfEven(140 * fontsize / 24.0))));
            }
            ASSERT_TRUE(waitIdle());
        }
    }
}

// At the defaults, in the main window of 1440 by 889 pixels, the
// receivables list shows every column up to its "还款" link without
// scrolling, and a reload keeps where the user scrolled to.
TEST_F(ListGridTest, AtTheDefaultsTheSettleLinkShowsWithoutScrolling)
{
    RegisterLedgerPages();
    sysmain->rights = {QStringLiteral("3"), QStringLiteral("5")};
    sysmain->svermsg = QStringLiteral("0"); // no upgrade offer
    vemo::setModalRunner([](QDialog *) { return int(QDialog::Rejected); });
    TF_main w;
    w.resize(1440, 889);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.resize(1440, 889);
    ASSERT_EQ(w.width(), 1440);
    w.OpenPage(QStringLiteral("TF_ysyf"), QStringLiteral("应收款管理"));
    auto *page = w.PnlMain->findChild<TF_ysyf *>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitIdle());
    addReceivable(*page, 1, 40.0);
    QCoreApplication::processEvents();
    QTableView *view = page->grid->view();
    QHeaderView *titles = page->grid->header();
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
    const int link = page->grid->columnIndex(QStringLiteral("btn"));
    for (int v = 0; v <= titles->visualIndex(link); ++v) {
        const int logical = titles->logicalIndex(v);
        if (titles->isSectionHidden(logical))
            continue;
        SCOPED_TRACE(page->grid->column(logical).field.toStdString());
        EXPECT_LE(titles->sectionViewportPosition(logical) + titles->sectionSize(logical), view->viewport()->width());
    }
    EXPECT_EQ(view->model()->index(0, link).data().toString(), QStringLiteral("还款"));

    view->horizontalScrollBar()->setValue(2); // two columns to the right
    ASSERT_EQ(view->horizontalScrollBar()->value(), 2);
    // A reload, as a list reply makes it: the first row becomes current.
    ASSERT_TRUE(vemo::JsonItemsToDataset(*page->dataset, nlohmann::ordered_json::parse(R"([
        {"id":2,"yid":"Y2","yleixing":"货款","ycom":"李四公司","ymoney":100,"yxiangmu":"","yother1":"",
         "fuser":"alice01","fname":"爱丽丝","ydate":"2026-01-02","ypicjson":"[]","ysfmoney":90,"yyumoney":10,
         "ylastdate":"2026-02-02","ypeople":""}])")));
    QCoreApplication::processEvents();
    ASSERT_EQ(page->dataset->currentRow(), 0);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 2);
}

// "保存当前表格布局" says whether the layout was written: a "gridset.ini"
// that cannot be written (here a folder of that name) is reported.
TEST_F(ListGridTest, GridLayoutSaveReportsAFileThatCannotBeWritten)
{
    TF_jzb page;
    page.show();
    ASSERT_TRUE(waitIdle());
    rec->clear();
    page.Mgridset->trigger();
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("表格布局保存成功")});
    const QString file = vemo::gridLayoutPath(QStringLiteral("gridset"));
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    rec->clear();
    page.Mgridset->trigger();
    ASSERT_EQ(rec->messages().size(), 1);
    EXPECT_TRUE(rec->messages()[0].startsWith(QStringLiteral("表格布局保存失败"))) << rec->messages()[0].toStdString();
    EXPECT_TRUE(rec->messages()[0].contains(QStringLiteral("gridset.ini")));
}

namespace {

// Notes the date column's marker each time a box is shown.
class MarkerAtMessage final : public vemo::UserDialogs {
public:
    explicit MarkerAtMessage(QHeaderView *h) : header(h) { }
    void message(QWidget *, const QString &text, const QString &) override
    {
        seen.append({text, header->sortIndicatorOrder()});
    }
    bool confirm(QWidget *, const QString &, const QString &, const QString &, const QString &,
                 vemo::ConfirmIcon) override
    {
        return false;
    }
    bool input(QWidget *, const QString &, const QString &, QString &, bool) override { return false; }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &, bool) override
    {
        return {};
    }
    QString openFileName(QWidget *, const QString &, const QString &) override { return {}; }

    QHeaderView *header;
    QList<std::pair<QString, Qt::SortOrder>> seen;
};

} // namespace

// A click on the date title shows its message while the marker still points
// the old way, then turns the marker and keeps the new order.
TEST_F(ListGridTest, SortToggleShowsItsMessageBeforeTurningTheMarker)
{
    TF_jzb page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QHeaderView *titles = page.grid->header();
    const int col = page.grid->columnIndex(QStringLiteral("jdate"));
    const Qt::SortOrder before = titles->sortIndicatorOrder();
    MarkerAtMessage boxes(titles);
    vemo::UserDialogs *previous = &vemo::dialogs();
    vemo::setDialogs(&boxes);
    const QPoint onTitle(titles->sectionViewportPosition(col) + 10, titles->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, onTitle);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].first, QStringLiteral("更改默认排序，下次查询生效！"));
    EXPECT_EQ(boxes.seen[0].second, before) << "the marker turns after the message";
    EXPECT_NE(titles->sortIndicatorOrder(), before);
    EXPECT_EQ(sysmain->sort, 1);

    // A settings file that cannot be written is reported after the turn.
    const QString file = dir.filePath(QStringLiteral("jzb_set.ini"));
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkdir(file));
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, onTitle);
    vemo::setDialogs(previous);
    ASSERT_EQ(boxes.seen.size(), 3);
    EXPECT_NE(boxes.seen[1].second, before);
    EXPECT_TRUE(boxes.seen[2].first.startsWith(QStringLiteral("设置保存失败："))) << boxes.seen[2].first.toStdString();
    EXPECT_EQ(boxes.seen[2].second, before) << "turned back before the report";
    EXPECT_EQ(sysmain->sort, 0);
    ASSERT_TRUE(waitIdle());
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
