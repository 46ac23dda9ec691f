/*
 * Tests `DataGrid` on top of a `MemDataset`: column titles, title, link and double clicks reported
 * as field names and rows, the current row kept in step with the dataset, footer totals, and
 * hidden and moved columns. The fixture sets the columns, attaches the dataset, shows the grid and
 * only then loads three rows, so the grid picks them up through the dataset's reset. The last
 * tests draw a popup menu item into an image to check its band colour, caption placement and
 * clipping, and derive its font height from the session's font size and zoom.
 */
#include "datagrid.h"
#include "dataset.h"
#include "popupitem.h"
#include "textutil.h"
#include "u_data.h"

#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using vemo::DataGrid;
using vemo::FieldType;
using vemo::GridColumn;
using Json = nlohmann::ordered_json;

namespace {

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ds.addField("jid", FieldType::String, "编号").key = true;
        ds.addField("jmoney", FieldType::Currency, "金额");
        ds.addField("jnum", FieldType::Integer, "数量");
        ds.addField("jfile", FieldType::String, "附件");
        QList<GridColumn> cols;
        // The fifth flag is set only on `jfile`, the column whose cells the link test clicks; the
        // sixth is set on `jmoney` and `jnum`, the columns the footer sums. An empty title falls
        // back to the field's title.
        cols << GridColumn{"jid", "", 80, true, false, false} << GridColumn{"jmoney", "", 90, true, false, true}
             << GridColumn{"jnum", "件数", 70, true, false, true} << GridColumn{"jfile", "", 60, true, true, false};
        grid.setColumns(cols);
        grid.setDataset(&ds);
        grid.resize(600, 300);
        grid.show();
        vemo::JsonItemsToDataset(ds, Json::parse(R"([{"jid":"a","jmoney":1.25,"jnum":2,"jfile":"查看"},
                                                     {"jid":"b","jmoney":2.5,"jnum":3,"jfile":"查看"},
                                                     {"jid":"c","jmoney":null,"jnum":-1,"jfile":""}])"));
    }

    // Gives the centre of a cell in viewport coordinates, the widget that mouse events for cells
    // have to go to.
    QPoint cellPoint(int row, const char *field)
    {
        return grid.view()->visualRect(grid.view()->model()->index(row, grid.columnIndex(field))).center();
    }

    vemo::MemDataset ds;
    DataGrid grid;
};

} // namespace

TEST_F(GridTest, TitlesFromColumnsOrFields)
{
    EXPECT_EQ(grid.columnTitle(grid.columnIndex("jmoney")), "金额");
    EXPECT_EQ(grid.columnTitle(grid.columnIndex("jnum")), "件数");
    EXPECT_EQ(grid.view()->model()->headerData(2, Qt::Horizontal).toString(), "件数");
    EXPECT_EQ(grid.view()->model()->data(grid.view()->model()->index(0, 1)).toString(), "1.25");
    // Changing a column's title shows up in the model's header straight away.
    grid.setColumnTitle("jmoney", "金额↓");
    EXPECT_EQ(grid.view()->model()->headerData(1, Qt::Horizontal).toString(), "金额↓");
}

TEST_F(GridTest, TitleClickNamesTheField)
{
    QSignalSpy spy(&grid, &DataGrid::titleClicked);
    // Moving a column changes only its visual place, and `sectionViewportPosition` takes the
    // logical index that `columnIndex` returns, so the click lands 5 px inside the moved title.
    grid.moveColumn("jnum", 0);
    QHeaderView *h = grid.header();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(grid.columnIndex("jnum")) + 5, 5));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "jnum");
}

TEST_F(GridTest, LinkCellsAndDoubleClicks)
{
    QSignalSpy links(&grid, &DataGrid::linkClicked);
    QSignalSpy doubles(&grid, &DataGrid::cellDoubleClicked);
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cellPoint(1, "jfile"));
    // A click on a cell that is not a link emits nothing, yet it still moves the dataset's current
    // row to 0.
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cellPoint(0, "jid")); // not a link
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links.at(0).at(0).toString(), "jfile");
    EXPECT_EQ(links.at(0).at(1).toInt(), 1);
    EXPECT_EQ(ds.currentRow(), 0);

    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cellPoint(2, "jmoney"));
    QTest::mouseDClick(grid.view()->viewport(), Qt::LeftButton, {}, cellPoint(2, "jmoney"));
    // A double click may come with extra click events, so only the last double-click emission is
    // checked.
    ASSERT_GE(doubles.count(), 1);
    EXPECT_EQ(doubles.last().at(0).toString(), "jmoney");
    EXPECT_EQ(doubles.last().at(1).toInt(), 2);
    EXPECT_EQ(ds.currentRow(), 2);
}

TEST_F(GridTest, CurrentRowFollowsTheDataset)
{
    ds.setCurrentRow(2);
    EXPECT_EQ(grid.view()->currentIndex().row(), 2);
    // A reload resets the rows, and the view moves to the first one.
    vemo::JsonItemsToDataset(ds, Json::parse(R"([{"jid":"x"},{"jid":"y"}])"));
    EXPECT_EQ(grid.view()->currentIndex().row(), 0);
}

TEST_F(GridTest, FooterSumsMarkedNumericColumns)
{
    grid.setFooterVisible(true);
    // 1.25 + 2.5 with the null treated as nothing gives 3.75, and 2 + 3 − 1 gives 4; `jid` is not
    // summed, so its footer is empty.
    EXPECT_EQ(grid.footerText("jmoney"), "3.75");
    EXPECT_EQ(grid.footerText("jnum"), "4");
    EXPECT_EQ(grid.footerText("jid"), "");
    ds.setValue(0, ds.fieldIndex("jnum"), qint64(10));
    // Editing a value updates the footer without a reload: 10 + 3 − 1 = 12.
    EXPECT_EQ(grid.footerText("jnum"), "12");
}

TEST_F(GridTest, FooterTotalOfAmountsIsTheirDecimalSum)
{
    grid.setFooterVisible(true);
    auto totalOf = [&](const QStringList &amounts) {
        Json items = Json::array();
        for (const QString &a : amounts)
            items.push_back({{"jid", std::to_string(items.size())}, {"jmoney", a.toStdString()}});
        EXPECT_TRUE(vemo::JsonItemsToDataset(ds, items));
        return grid.footerText("jmoney");
    };
    const struct {
        QStringList amounts;
        const char *total;
    } cases[] = {
        {{"1.005"}, "1.01"}, {{"0.285"}, "0.29"}, {{"0.1", "0.2"}, "0.30"}, {{"-1.005", "0.5"}, "-0.51"}, {{}, "0.00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(totalOf(c.amounts).toStdString(), c.total) << c.amounts.join(' ').toStdString();

    // The amounts the print library's test prints: the same figure.
    QFile f(QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/amounts_5000.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(totalOf(QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts)), "2498910.11");
}

TEST_F(GridTest, HiddenAndMovedColumns)
{
    grid.setColumnVisible("jnum", false);
    grid.moveColumn("jfile", 0);
    EXPECT_TRUE(grid.header()->isSectionHidden(grid.columnIndex("jnum")));
    // The visual order still lists the hidden column, while the visible list gives logical indices
    // in visual order and leaves out the hidden `jnum`.
    EXPECT_EQ(grid.visualOrder(), QStringList({"jfile", "jid", "jmoney", "jnum"}));
    EXPECT_EQ(grid.visibleColumnsInOrder(), QList<int>({3, 0, 1}));
    // The user drags a title border.
    grid.header()->resizeSection(grid.columnIndex("jid"), 150);
    EXPECT_EQ(grid.columnWidth("jid"), 150);
}

TEST_F(GridTest, InnerViewCarriesTheGridName)
{
    grid.setObjectName("dbg_jzbsr");
    EXPECT_EQ(grid.view()->objectName(), "dbg_jzbsr");
}

namespace {

// The colour constants in these tests are written in BGR order and turned into colours here.
QColor rgb(std::uint32_t bgr)
{
    return vemo::colorFromBgr(bgr);
}

// Leftmost column of the rectangle that holds a dark (text) pixel; -1 when none.
int firstInkColumn(const QImage &img, const QRect &r)
{
    // Scans column by column from the left and stops at the first pixel whose grey value is below
    // 100, the level taken to mean text ink.
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (qGray(img.pixel(x, y)) < 100)
                return x;
    return -1;
}

} // namespace

TEST(DrawPopupItem, BandsCaptionAndClip)
{
    const QRect item(10, 10, 200, 40);
    // Both states are drawn onto a white image; only the band colour and the cursor shape may
    // differ between them.
    for (bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        QImage img(300, 100, QImage::Format_RGB32);
        img.fill(Qt::white);
        QWidget cursorOwner;
        {
            QPainter p(&img);
            // `cursorOwner` is the widget whose cursor the drawing sets.
            vemo::DrawPopupItem(&p, item, QStringLiteral("导出表格导出表格导出表格导出表格"), selected, 24, &cursorOwner);
        }
        EXPECT_EQ(QColor(img.pixel(item.left() + 1, item.bottom() - 1)), rgb(selected ? 0xED9564 : 0xF4FDFD));
        EXPECT_EQ(cursorOwner.cursor().shape(), selected ? Qt::PointingHandCursor : Qt::ArrowCursor);
        const int ink = firstInkColumn(img, item);
        // The caption starts 5 to 12 px inside the item's left edge.
        EXPECT_GE(ink, item.left() + 5);
        EXPECT_LE(ink, item.left() + 12);
        // Nothing outside the item, though the caption is wider.
        EXPECT_EQ(firstInkColumn(img, QRect(item.right() + 1, 0, 300 - item.right() - 1, 100)), -1);
        EXPECT_EQ(QColor(img.pixel(item.right() + 2, item.top() + 20)), QColor(Qt::white));
    }
}

TEST(DrawPopupItem, FontHeightIsTheSessionsTimesZoom)
{
    // The global session pointer is swapped for a local one and put back at the end; only
    // non-fatal checks run in between, so the restore always happens.
    Tsysmain *before = sysmain;
    Tsysmain session;
    session.fontsize = 20;
    session.bei = 1.25; // 25: rounded halves to even gives 25
    sysmain = &session;
    EXPECT_EQ(vemo::popupItemFontPixels(), 25);
    session.bei = 1.125; // 22.5 -> 22
    EXPECT_EQ(vemo::popupItemFontPixels(), 22);

    QMenu menu;
    vemo::applyPopupItemStyle(&menu);
    menu.addAction(QStringLiteral("保存表格布局"));
    // A menu styled this way is at least the 22-pixel font plus 10 pixels tall.
    EXPECT_GE(menu.sizeHint().height(), 22 + 10);
    sysmain = before;
}
