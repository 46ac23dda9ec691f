// Page rendering into images at 96 and 600 dpi, probed pixel by pixel: item
// boxes on a label sheet, text placement by alignment and angle, pictures
// by show type, grids.

#include "pagerender.h"
#include "paging.h"
#include "pubUnit.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Design metrics of 96 dpi in pixels per millimetre, about 3.78 on both axes. Items are placed
// with these, so at 96 dpi design and output pixels coincide, and at 600 dpi everything must scale
// by 6.25.
const LayoutMetrics kScreen{96 / 25.4, 96 / 25.4};

// Makes a white page of the scene's size in mm at the given resolution, truncated to whole pixels:
// 210 mm at 96 dpi is int(793.7) = 793 px. The dots-per-metre values (96 / 0.0254 rounds to 3780)
// make the image report the target resolution to whatever paints on it.
QImage page(const TprintScene &scene, int dpi)
{
    const double ppm = dpi / 25.4;
    QImage img(int(scene.Width() * ppm), int(scene.Height() * ppm), QImage::Format_RGB32);
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    return img;
}

// Plans the whole job over the registered tables and draws one page of it, with the image
// rectangle as the output area. The plan is rebuilt on every call, so a render sees any change
// made to the scene or the tables since the last one.
QImage render(const TprintScene &scene, int dpi, int pageNo = 1)
{
    QImage img = page(scene, dpi);
    QPainter p(&img);
    DrawPage(scene, PlanPrintJob(scene, GridRecs()), pageNo, p, RenderContext{kScreen, 1.0, img.rect()});
    return img;
}

bool isRed(QColor c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

bool isWhite(QColor c)
{
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}

// Only pixels dark in all three channels count. Light antialiased fringes of glyphs are left out
// of ink boxes, so a measured extent can only shrink, never grow, by blending.
bool isInk(QColor c)
{
    return c.red() < 128 && c.green() < 128 && c.blue() < 128;
}

// Gives the bounding box of the ink pixels inside area, borders included. The 1 x 1 rects are
// united into a null rect, so an area without ink gives an empty QRect, which callers test before
// using its centre or size. Every pixel is read: a 60 x 30 mm area at 600 dpi is 1417 x 708
// pixels.
QRect inkBox(const QImage &img, const QRect &area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isInk(img.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// A filled item at (x, y, w, h) mm of the label.
template <typename T>
T *place(TprintScene &scene, const QRectF &mm)
{
    auto *item = new T;
    // The mm rectangle is turned into design pixels with the same 96 dpi metrics that render
    // passes as design. The item then joins the scene's tool list, whose index identifies it in a
    // plan.
    item->SetPrintRectMm(mm, kScreen.PixelPerMmX, kScreen.PixelPerMmY);
    scene.ToolList()->Add(item);
    return item;
}

TEST(PageRender, EveryLabelOfASheetGetsTheItemBox)
{
    // Sets up an A4 sheet of 2 x 3 labels of 60 x 40 mm. LbLandscape 5 and Lbportrait 4 are the
    // gaps across and down, so label columns start every 65 mm from the 10 mm margin and rows
    // every 44 mm from 12 mm.
    TprintScene scene(QString(), 210, 297);
    scene.SetLeftMargin(10);
    scene.SetTopMargin(12);
    scene.SetLbRowCount(2);
    scene.SetLbColCount(3);
    scene.SetLbWidth(60);
    scene.SetLbHeight(40);
    scene.SetLbLandscape(5);
    scene.SetLbportrait(4);
    auto *box = place<TptText>(scene, QRectF(10, 8, 30, 20));
    box->SetTransparent(false);
    box->SetBrushColor(clRed);
    // Has the same opaque red fill as the visible box, so any drawing of it would turn its probe
    // red.
    auto *hidden = place<TptText>(scene, QRectF(45, 30, 10, 6));
    hidden->SetTransparent(false);
    hidden->SetBrushColor(clRed);
    hidden->SetItemVisible(false);

    for (const int dpi : {96, 600}) {
        const QImage img = render(scene, dpi);
        const double ppm = dpi / 25.4;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) {
                // Worked: row 1, column 2 gives left = 10 + 130 + 10 = 150 mm and top = 12 + 44 +
                // 8 = 64 mm. That is the item's corner at its 10, 8 mm offset inside that label.
                const double left = 10 + c * 65 + 10, top = 12 + r * 44 + 8;
                auto px = [&](double mmX, double mmY) { return img.pixelColor(int(mmX * ppm), int(mmY * ppm)); };
                // Probes 1 mm inside two opposite corners and 0.7 mm outside three edges. 0.7 mm
                // is about 2.6 pixels at 96 dpi, enough to clear the antialiased border.
                EXPECT_TRUE(isRed(px(left + 1, top + 1))) << dpi << " label " << r << "," << c;
                EXPECT_TRUE(isRed(px(left + 29, top + 19))) << dpi << " label " << r << "," << c;
                EXPECT_TRUE(isWhite(px(left - 0.7, top + 10))) << dpi << " label " << r << "," << c;
                EXPECT_TRUE(isWhite(px(left + 30.7, top + 10))) << dpi << " label " << r << "," << c;
                EXPECT_TRUE(isWhite(px(left + 10, top + 20.7))) << dpi << " label " << r << "," << c;
                // The invisible item leaves its place white.
                EXPECT_TRUE(isWhite(px(10 + c * 65 + 50, 12 + r * 44 + 33))) << dpi;
            }
    }
}

TEST(PageRender, TextPlacementByAlignmentAndAngle)
{
    // Where the ink of a short text lies in a 60 x 30 mm box: thirds across
    // and down (0, 1, 2).
    const struct {
        // The table reads alignment as 3 x column + row for unrotated text: 0 top left, 4 centre,
        // 8 bottom right, 2 bottom left, 6 top right.
        int alignment;
        TRotation angle;
        int col, row;
        // Expected true when the ink box is higher than wide, which the 90 and 270 degree cases
        // must give for a one-line text.
        bool tall;
    } cases[] = {
        {0, rNone, 0, 0, false}, {4, rNone, 1, 1, false}, {8, rNone, 2, 2, false}, {2, rNone, 0, 2, false},
        {6, rNone, 2, 0, false}, {4, r090, 1, 1, true},   {0, r090, 0, 2, true},   {4, r270, 1, 1, true},
    };
    for (const int dpi : {96, 600}) {
        for (const auto &c : cases) {
            TprintScene scene(QString(), 100, 60);
            auto *t = place<TptText>(scene, QRectF(10, 10, 60, 30));
            t->SetCaption(QStringLiteral("ABCD"));
            t->SetFont(TFont(QStringLiteral("DejaVu Sans"), 14));
            t->SetAlignment(c.alignment);
            t->SetAngle(c.angle);
            t->SetPrintRectMm(QRectF(10, 10, 60, 30), kScreen.PixelPerMmX, kScreen.PixelPerMmY);
            const QImage img = render(scene, dpi);
            const double ppm = dpi / 25.4;
            const QRect area(int(10 * ppm), int(10 * ppm), int(60 * ppm), int(30 * ppm));
            const QRect ink = inkBox(img, area);
            ASSERT_FALSE(ink.isEmpty()) << dpi << " alignment " << c.alignment;
            // Takes the centre of the ink relative to the box; times 3, divided by the box size
            // with integer division, it gives the third. At 96 dpi the box is int(226.77) = 226 px
            // wide, so an x of 113 gives 339 / 226 = 1, the middle third.
            const QPoint centre = ink.center() - area.topLeft();
            EXPECT_EQ(centre.x() * 3 / area.width(), c.col) << dpi << " alignment " << c.alignment << " angle " << c.angle;
            EXPECT_EQ(centre.y() * 3 / area.height(), c.row) << dpi << " alignment " << c.alignment << " angle " << c.angle;
            EXPECT_EQ(ink.height() > ink.width(), c.tall) << dpi << " alignment " << c.alignment;
        }
    }
}

TEST(PageRender, FontScalesWithTheTargetResolution)
{
    TprintScene scene(QString(), 100, 40);
    auto *t = place<TptText>(scene, QRectF(5, 5, 90, 30));
    t->SetCaption(QStringLiteral("HHHH"));
    t->SetFont(TFont(QStringLiteral("DejaVu Sans"), 20));
    t->SetAlignment(0);
    // "HHHH" has no descenders, so its ink height is the glyph height alone. It must grow by about
    // 600 / 96 = 6.25, within 0.6, which shows the 20 pt font is sized for the target rather than
    // for the design screen.
    const QImage img96 = render(scene, 96);
    const QImage img600 = render(scene, 600);
    const QRect at96 = inkBox(img96, img96.rect());
    const QRect at600 = inkBox(img600, img600.rect());
    ASSERT_FALSE(at96.isEmpty());
    const double ratio = double(at600.height()) / at96.height();
    EXPECT_NEAR(ratio, 600.0 / 96, 0.6) << at96.height() << " " << at600.height();
}

TEST(PageRender, MarkAndWrappedText)
{
    TprintScene scene(QString(), 100, 60);
    auto *mark = place<TptText>(scene, QRectF(5, 5, 20, 20));
    mark->SetCaption(QStringLiteral("¤"));
    mark->SetFont(TFont(QStringLiteral("DejaVu Sans"), 28));
    auto *wrap = place<TptText>(scene, QRectF(40, 5, 20, 40));
    wrap->SetCaption(QStringLiteral("WWW WWW WWW WWW WWW"));
    wrap->SetFont(TFont(QStringLiteral("DejaVu Sans"), 10));
    wrap->SetAlignment(0);
    wrap->SetWordWrap(true);
    const QImage img = render(scene, 300);
    const double ppm = 300 / 25.4;
    const QRect markInk = inkBox(img, QRect(int(5 * ppm), int(5 * ppm), int(20 * ppm), int(20 * ppm)));
    // A 28 pt sign in a 20 mm box: some of its ink must land inside the box.
    EXPECT_FALSE(markInk.isEmpty());
    const QRect wrapArea(int(40 * ppm), int(5 * ppm), int(20 * ppm), int(40 * ppm));
    // The search reaches 40 px above, left and below the box and 200 px to its right, cut to the
    // image, so text running past the 20 mm width would be caught.
    const QRect wrapInk = inkBox(img, wrapArea.adjusted(-40, -40, 200, 40) & img.rect());
    ASSERT_FALSE(wrapInk.isEmpty());
    EXPECT_LE(wrapInk.right(), wrapArea.right() + 1); // wrapped inside, clipped
    // 10 pt at 300 dpi is about 41.7 px, so 3 x 10 x 300 / 72 = 125 px is three lines' worth.
    EXPECT_GT(wrapInk.height(), 3 * 10 * 300 / 72);   // several lines
}

TEST(PageRender, ASpreadTextLeavesTheNextTextOfItsFontUnspread)
{
    // The page keeps each font for its texts: a spread one must not lend its
    // spacing to the next text in the same font.
    TprintScene scene(QString(), 100, 60);
    auto *spread = place<TptText>(scene, QRectF(5, 5, 90, 15));
    spread->SetCaption(QStringLiteral("AB"));
    spread->SetFont(TFont(QStringLiteral("DejaVu Sans"), 12));
    spread->SetAlignment(0);
    auto *plain = place<TptText>(scene, QRectF(5, 30, 90, 15));
    plain->SetCaption(QStringLiteral("ABCD"));
    plain->SetFont(TFont(QStringLiteral("DejaVu Sans"), 12));
    plain->SetAlignment(0);
    // The lower band starts 28 mm down and is 20 mm high; the int product is divided by a double,
    // so 8400 / 25.4 truncates to 330 px. Its box is taken before the upper text is spread.
    const QRect lower(0, int(28 * 300 / 25.4), int(100 * 300 / 25.4), int(20 * 300 / 25.4));
    const QRect alone = inkBox(render(scene, 300), lower);
    spread->SetAutoSpace(true);
    const QImage img = render(scene, 300);
    // 80 mm is 944 px at 300 dpi. The lower text's box must then equal, pixel for pixel, the box
    // it had before the upper text was spread.
    EXPECT_GT(inkBox(img, QRect(0, 0, lower.width(), lower.top())).width(), int(80 * 300 / 25.4)); // spread
    EXPECT_EQ(inkBox(img, lower), alone);
}

TEST(PageRender, PicturePlacementByShowType)
{
    // Design and target both run at 96 dpi, so placements come out in the frame's own pixels
    // without rescaling.
    PageDrawing d;
    d.design = kScreen;
    d.dx = d.dy = 96 / 25.4;
    const QRect frame(10, 20, 100, 100);
    const struct {
        int showType;
        QSize picture;
        QRect placed;
    } cases[] = {
        {0, {40, 20}, {40, 60, 40, 20}},    // smaller: own size, centred
        {0, {200, 100}, {10, 45, 100, 50}}, // wider: fit the width, centred down
        {0, {100, 400}, {47, 20, 25, 100}}, // taller: fit the height
        {1, {40, 20}, frame},               // stretched
        {2, {200, 100}, {10, 20, 200, 100}}, // own size from the corner, not clipped
        {3, {40, 20}, {}},
    };
    // Traced: a 40 x 20 picture in the 100 x 100 frame at 10, 20 centres to 10 + 30 = 40, 20 + 40
    // = 60. A 200 x 100 picture halves to 100 x 50 at y 20 + 25 = 45, and a 100 x 400 one quarters
    // to 25 x 100 at x 10 + 37.5, giving 47. Show type 3 places nothing, an empty rect.
    for (const auto &c : cases)
        EXPECT_EQ(ImagePlacement(c.showType, c.picture, d, frame), c.placed) << c.showType << " " << c.picture.width();

    // At a 600 dpi target and half scale, each design pixel becomes 6.25 x 0.5 = 3.125 target
    // pixels, so a 96 x 48 picture at its own size spans 300 x 150.
    d.dx = d.dy = 600 / 25.4;
    d.scale = 0.5;
    EXPECT_EQ(ImagePlacement(2, QSize(96, 48), d, frame), QRect(10, 20, 300, 150));
}

TEST(PageRender, PictureDrawnOnlyFromTheStoredSource)
{
    TprintScene scene(QString(), 60, 60);
    auto *pic = place<TptImage>(scene, QRectF(10, 10, 30, 30));
    // A 20 x 20 blue picture is stretched by show type 1 over the 30 mm frame, so the frame's
    // middle at 25 mm is blue.
    QImage blue(20, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    blue.setPixel(0, 19, qRgb(255, 255, 255)); // the transparent colour
    pic->SetPicture(blue);
    pic->SetPicShowType(1);
    const double ppm = 300 / 25.4;
    QImage img = render(scene, 300);
    EXPECT_EQ(img.pixelColor(int(25 * ppm), int(25 * ppm)), QColor(Qt::blue));
    // With data source 1 the stored picture is no longer drawn, and the frame's middle stays page
    // white.
    pic->SetPicDataSource(1);
    img = render(scene, 300);
    EXPECT_TRUE(isWhite(img.pixelColor(int(25 * ppm), int(25 * ppm))));
}

TEST(PageRender, GridCellsNeverChangeTheTable)
{
    // The table registry is process-wide, so this test empties it first and last and leaves no
    // tables for other tests.
    ClearGridRecs();
    TStringGrid *t = AddGridRec(QStringLiteral("t"), 3, 1);
    t->SetCells(0, 0, QStringLiteral("x"));
    t->SetCells(0, 1, QStringLiteral("3.14159"));
    t->SetCells(0, 2, QStringLiteral("abc"));
    TptGridColumn col;
    col.SetPrecision(2);
    // GridCellText formats a cell, addressed column first, by the column's precision. Precision 2
    // rounds "3.14159" to "3.14", and non-numbers pass as typed. Precision 0 rounds 2.5 to 3, half
    // away from zero, and -1 keeps the text; column -1 yields an empty string.
    EXPECT_EQ(GridCellText(col, *t, 0, 1), QStringLiteral("3.14"));
    EXPECT_EQ(GridCellText(col, *t, 0, 2), QStringLiteral("abc"));
    col.SetPrecision(0);
    t->SetCells(0, 1, QStringLiteral("2.5"));
    EXPECT_EQ(GridCellText(col, *t, 0, 1), QStringLiteral("3"));
    col.SetPrecision(-1);
    EXPECT_EQ(GridCellText(col, *t, 0, 1), QStringLiteral("2.5"));
    EXPECT_EQ(GridCellText(col, *t, -1, 1), QString());

    // Drawn twice, the table keeps its texts and the pages print the same.
    TprintScene scene(QString(), 100, 100);
    auto *g = place<TptGrid>(scene, QRectF(5, 5, 90, 80));
    g->SetGrid(QStringLiteral("t"));
    g->SetColCount(1);
    g->GetColumn(0)->SetField(QStringLiteral("x"));
    g->GetColumn(0)->SetWidth(90);
    g->GetColumn(0)->SetPrecision(2);
    g->SetGridHeadRow(1);
    g->SetGridHeadHeight(8);
    // The cell holds more decimals than the column prints. After drawing it must still hold them,
    // and a second render of the unchanged scene must equal the first.
    t->SetCells(0, 1, QStringLiteral("3.14159"));
    const QImage first = render(scene, 96);
    EXPECT_EQ(t->Cells(0, 1), QStringLiteral("3.14159"));
    EXPECT_EQ(render(scene, 96), first);
    ClearGridRecs();
}

} // namespace
