// Designer drawing of each item kind, probed pixel by pixel on a 96-dpi
// canvas at view scales 1 and 2.

#include "ttext.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Each loop test runs once per view scale, so the same geometry is checked unzoomed and at double
// size.
const double kScales[] = {1.0, 2.0};

// A white canvas at 96-dpi density, so the point sizes of the fonts below turn into known pixel
// heights.
QImage canvas96(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.setDotsPerMeterX(3780); // 96 dpi
    img.setDotsPerMeterY(3780);
    img.fill(Qt::white);
    return img;
}

// Draws the item at its bounds on a white canvas with room around it.
QImage render(TCustomTool &t)
{
    // The canvas reaches 20 pixels past the item, and the painter is first moved to the item's
    // top-left so Paint draws in item coordinates; at() undoes the same offset when reading back.
    QImage img = canvas96(t.Left() + t.Width() + 20, t.Top() + t.Height() + 20);
    QPainter p(&img);
    p.translate(t.Left(), t.Top());
    t.Paint(p);
    return img;
}

// Pixel at item coordinates.
QColor at(const QImage &img, const TCustomTool &t, int x, int y)
{
    // Adds the item's Left and Top, so x = -1 or x = Width() probes the canvas just outside the
    // item.
    return img.pixelColor(t.Left() + x, t.Top() + y);
}

using Pred = std::function<bool(QColor)>;

bool isBlueInk(QColor c)
{
    // Loose thresholds also accept the blended edge pixels of blue text, not just pure blue.
    return c.blue() > 150 && c.red() < 140 && c.green() < 140;
}

bool isDark(QColor c)
{
    return c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

// Bounding box, in item coordinates, of the pixels inside `area` (item
// coordinates) that match.
QRect inkRect(const QImage &img, const TCustomTool &t, const QRect &area, const Pred &pred)
{
    // Starts as a null rectangle and grows by each matching 1x1 pixel, so it stays empty when
    // nothing matches. Every pixel of the area is visited.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pred(at(img, t, x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

QRect content(const TCustomTool &t)
{
    // The area inside the frame: for a 214-wide item it spans x 8 to 206 inclusive, one pixel
    // inside the frame lines at 7 and W - 7.
    return QRect(8, 8, t.Width() - 15, t.Height() - 15);
}

// A text item whose printed box starts at (20, 20) and is 200 x 60 at
// scale 1, then zoomed.
void placeText(TCustomTool &t, double scale)
{
    // The 7-pixel band gives 13 = 20 - 7 and 214 = 200 + 2 * 7. The scale set afterwards zooms
    // only the printed box, so at scale 2 the width is 400 + 14 = 414.
    t.SetBounds(13, 13, 214, 74);
    t.SetScale(scale);
}

TEST(RenderText, FrameFillAndPenFollowTheScale)
{
    for (double s : kScales) {
        TptText t;
        placeText(t, s);
        t.SetShowBorder(true);
        t.SetPenWidth(2);
        t.SetPenColor(clRed);
        t.SetBrushColor(clYellow);
        t.SetTransparent(false);
        t.SetCaption("A");
        t.SetAlignment(0);
        const QImage img = render(t);
        const int W = t.Width(), H = t.Height();
        ASSERT_EQ(W, s == 1 ? 214 : 414);

        // Frame lines at 7 and W - 7, pen width trunc(2 * scale).
        const int pw = int(2 * s);
        for (int x : {7, W - 7})
            EXPECT_EQ(at(img, t, x, H / 2), QColor(Qt::red)) << "scale " << s << " x " << x;
        EXPECT_EQ(at(img, t, W / 2, 7), QColor(Qt::red));
        EXPECT_EQ(at(img, t, W / 2, H - 7), QColor(Qt::red));
        // Just beyond half the pen on each side: at scale 1 pw is 2, so x 5 and 9 must be fill; at
        // scale 2 pw is 4, so x 4 and 10.
        EXPECT_EQ(at(img, t, 7 - pw / 2 - 1, H / 2), QColor(Qt::yellow)) << "scale " << s;
        EXPECT_EQ(at(img, t, 7 + pw / 2 + 1, H / 2), QColor(Qt::yellow)) << "scale " << s;
        // The band is filled too; outside the item the canvas stays white.
        EXPECT_EQ(at(img, t, 2, H / 2), QColor(Qt::yellow));
        EXPECT_EQ(at(img, t, W - 20, H - 20), QColor(Qt::yellow));
        EXPECT_EQ(at(img, t, -1, H / 2), QColor(Qt::white));
        EXPECT_EQ(at(img, t, W, H / 2), QColor(Qt::white));
    }
}

// Without SetShowBorder the item draws a dotted guide where the frame would be.
TEST(RenderText, HiddenBorderDrawsADottedOliveGuide)
{
    TptText t;
    placeText(t, 1.0);
    const QImage img = render(t);
    // Counts both colours along the frame row y = 7. Over about 194 probed pixels, more than 60 of
    // each means a broken line, neither solid nor absent.
    int olive = 0, white = 0;
    for (int x = 10; x < t.Width() - 10; ++x) {
        const QColor c = at(img, t, x, 7);
        olive += c == QColor(128, 128, 0);
        white += c == QColor(Qt::white);
    }
    EXPECT_GT(olive, 60);
    EXPECT_GT(white, 60);
    EXPECT_EQ(at(img, t, t.Width() / 2, 20), QColor(Qt::white)); // transparent: no fill
}

// Alignment codes 0, 8, 4 and 2 are checked by where the ink of a short caption falls in the
// content. The pixel slacks leave room for the space a font keeps around its glyphs.
TEST(RenderText, PlacementByAlignmentAtBothScales)
{
    for (double s : kScales) {
        struct Case {
            int alignment;
            // Expected ink position, as a test on the ink box and the content.
            std::function<bool(const QRect &ink, const QRect &c)> where;
            const char *name;
        };
        const Case cases[] = {
            {0, [](const QRect &i, const QRect &c) { return i.left() - c.left() <= 4 && i.top() - c.top() <= 6; },
             "left-top"},
            {8,
             [](const QRect &i, const QRect &c) { return c.right() - i.right() <= 4 && c.bottom() - i.bottom() <= 8; },
             "right-bottom"},
            {4,
             [](const QRect &i, const QRect &c) {
                 return std::abs(i.center().x() - c.center().x()) <= 3 &&
                        std::abs(i.center().y() - c.center().y()) <= 4;
             },
             "centre"},
            {2,
             [](const QRect &i, const QRect &c) { return i.left() - c.left() <= 4 && c.bottom() - i.bottom() <= 8; },
             "left-bottom"},
        };
        // Keeps the ink height of the last case, for the check after the loop that the font grows
        // with the scale.
        int heightAtScale = 0;
        for (const Case &c : cases) {
            TptText t;
            placeText(t, s);
            t.SetFont(TFont("宋体", 9, clBlue, 134));
            t.SetCaption("HHHH");
            t.SetAlignment(c.alignment);
            const QImage img = render(t);
            const QRect ink = inkRect(img, t, content(t), isBlueInk);
            ASSERT_FALSE(ink.isEmpty()) << c.name;
            EXPECT_TRUE(c.where(ink, content(t))) << c.name << " scale " << s << " ink " << ink.x() << ","
                                                  << ink.y() << " " << ink.width() << "x" << ink.height();
            // A box wider than tall shows the four letters run horizontally.
            EXPECT_GT(ink.width(), ink.height()) << c.name;
            heightAtScale = ink.height();
        }
        // The font height follows the scale: a 9-point "H" is about 9 pixels
        // at 96 dpi.
        if (s == 1)
            EXPECT_NEAR(heightAtScale, 9, 2);
        else
            EXPECT_NEAR(heightAtScale, 18, 3);
    }
}

// A turn moves alignment 0 to another corner of the content, and a quarter turn makes the ink
// taller than wide.
TEST(RenderText, RotationTurnsTheText)
{
    struct Case {
        TRotation angle;
        std::function<bool(const QRect &ink, const QRect &c)> where;
        const char *name;
    };
    // Alignment 0: the text's own left-top, taken in its turned frame.
    const Case cases[] = {
        {r090, [](const QRect &i, const QRect &c) { return i.left() - c.left() <= 6 && c.bottom() - i.bottom() <= 4; },
         "bottom-left"},
        {r180,
         [](const QRect &i, const QRect &c) { return c.right() - i.right() <= 4 && c.bottom() - i.bottom() <= 6; },
         "bottom-right"},
        {r270, [](const QRect &i, const QRect &c) { return c.right() - i.right() <= 6 && i.top() - c.top() <= 4; },
         "top-right"},
    };
    for (double s : kScales) {
        for (const Case &c : cases) {
            TptText t;
            // A square item, so a turn leaves the bounds and the content unchanged.
            t.SetBounds(13, 13, 120, 120);
            t.SetScale(s);
            t.SetFont(TFont("宋体", 9, clBlue, 134));
            t.SetCaption("HHHHH");
            t.SetAlignment(0);
            t.SetAngle(c.angle);
            const QImage img = render(t);
            const QRect ink = inkRect(img, t, content(t), isBlueInk);
            ASSERT_FALSE(ink.isEmpty()) << c.name;
            EXPECT_TRUE(c.where(ink, content(t))) << c.name << " scale " << s << " ink " << ink.x() << ","
                                                  << ink.y() << " " << ink.width() << "x" << ink.height();
            if (c.angle == r180)
                EXPECT_GT(ink.width(), ink.height());
            else
                EXPECT_GT(ink.height(), ink.width()) << c.name;
        }
    }
}

// The 80-wide item has 65 pixels of content, too narrow for the caption. With word wrap on, only
// alignment 0 breaks it into lines; alignment 1 keeps one line.
TEST(RenderText, OnlyLeftTopWraps)
{
    for (int alignment : {0, 1}) {
        TptText t;
        t.SetBounds(13, 13, 80, 120);
        t.SetFont(TFont("宋体", 9, clBlue, 134));
        t.SetCaption("HH HH HH HH HH HH");
        t.SetWordWrap(true);
        t.SetAlignment(alignment);
        const QImage img = render(t);
        const QRect ink = inkRect(img, t, content(t), isBlueInk);
        ASSERT_FALSE(ink.isEmpty());
        if (alignment == 0)
            EXPECT_GT(ink.height(), 20) << "several lines";
        else
            EXPECT_LT(ink.height(), 14) << "one line";
        // Clipped to the content in both cases: nothing in the band.
        EXPECT_TRUE(inkRect(img, t, QRect(t.Width() - 7, 0, 7, t.Height()), isBlueInk).isEmpty());
    }
}

// Auto space under alignment 1 spreads the letters so the first starts at the content's left and
// the last ends within 12 pixels of its right edge at W - 8.
TEST(RenderText, AutoSpaceSpreadsOverTheWidth)
{
    TptText t;
    placeText(t, 1.0);
    t.SetFont(TFont("宋体", 9, clBlue, 134));
    t.SetCaption("HHHH");
    t.SetAlignment(1);
    t.SetAutoSpace(true);
    const QImage img = render(t);
    const QRect ink = inkRect(img, t, content(t), isBlueInk);
    // The last character ends near the right edge.
    EXPECT_LE(ink.left() - 8, 3);
    EXPECT_GE(ink.right(), t.Width() - 8 - 12);
}

TEST(RenderText, AutoSpaceOfATurnedTextSpreadsAlongItsBaseline)
{
    // A quarter turn either way: the characters run along the height.
    for (TRotation angle : {r090, r270}) {
        TptText t;
        t.SetAngle(angle); // before the bounds: a turn swaps width and height
        // Tall bounds put the 200-pixel text length along the height once the text is turned.
        t.SetBounds(13, 13, 44, 214);
        t.SetFont(TFont("宋体", 9, clBlue, 134));
        t.SetCaption("HHHH");
        t.SetAlignment(4);
        t.SetAutoSpace(true);
        const QImage img = render(t);
        const QRect area = content(t);
        // Rows with ink, as runs from top to bottom.
        std::vector<std::pair<int, int>> runs;
        // Collects each block of adjacent inked rows. With the text turned, each letter should
        // form one block, so four blocks are expected.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const bool ink = !inkRect(img, t, QRect(area.left(), y, area.width(), 1), isBlueInk).isEmpty();
            // A row starts a new run unless the last run ended on the row just above.
            if (ink && (runs.empty() || runs.back().second != y - 1))
                runs.emplace_back(y, y);
            else if (ink)
                runs.back().second = y;
        }
        ASSERT_EQ(runs.size(), 4u) << "angle " << int(angle);
        // The first letter starts within 3 pixels of the content top and the last ends within 3 of
        // its bottom, so the spread covers the whole height.
        EXPECT_LE(runs.front().first - area.top(), 3) << "angle " << int(angle);
        EXPECT_LE(area.bottom() - runs.back().second, 3) << "angle " << int(angle);
    }
}

// A selected item shows red handles at its corners and at the middles of its top and bottom edges.
// A bar probed at x 10 reads white on its second line and black at y 5. An unselected item shows
// none.
TEST(RenderSelection, HandlesOnlyWhenSelected)
{
    for (TSelectState st : {ssNone, ssSelected, ssMultiSelected}) {
        TptText t;
        placeText(t, 1.0);
        t.SetSelected(st);
        const QImage img = render(t);
        const int W = t.Width(), H = t.Height();
        const QColor corner = at(img, t, 0, 0);
        if (st == ssNone) {
            EXPECT_EQ(corner, QColor(Qt::white));
            EXPECT_EQ(at(img, t, W / 2, 0), QColor(Qt::white));
        } else {
            EXPECT_EQ(corner, QColor(Qt::red));
            EXPECT_EQ(at(img, t, 10, 1), QColor(Qt::white)); // second line of the bar
            EXPECT_EQ(at(img, t, 10, 5), QColor(Qt::black)); // innermost line
            EXPECT_EQ(at(img, t, W - 1, H - 1), QColor(Qt::red));
            EXPECT_EQ(at(img, t, W / 2, 0), QColor(Qt::red));
            EXPECT_EQ(at(img, t, W / 2, H - 1), QColor(Qt::red));
            // No handle at the side middles, nor between the handles.
            EXPECT_EQ(at(img, t, 0, H / 2), QColor(Qt::white));
            EXPECT_EQ(at(img, t, W / 4, 0), QColor(Qt::white));
        }
    }
}

// The head line and the column borders come from millimetre sizes at 3.7795 pixels per mm, not
// multiplied by the zoom, so the same pixels are probed at both scales; only the pen grows.
TEST(RenderGrid, HeadLineAndColumnsFollowMillimetresNotTheZoom)
{
    for (double s : kScales) {
        TptGrid g;
        g.SetBounds(13, 13, 280, 200);
        g.SetScale(s);
        g.SetGridHeadHeight(8);
        g.SetHeadFont(TFont("宋体", 9, clBlue, 134));
        g.GetColumn(0)->SetCaption("H");
        const QImage img = render(g);
        const int W = g.Width(), H = g.Height();
        // Pen width is trunc(scale), so rows pw + 1 above and below the head line must be clear.
        const int pw = int(s);

        // Head line at trunc(8 mm * 3.7795) + 7 = 37 at every zoom.
        EXPECT_TRUE(isDark(at(img, g, 20, 37))) << "scale " << s;
        EXPECT_FALSE(isDark(at(img, g, 20, 37 - pw - 1)));
        EXPECT_FALSE(isDark(at(img, g, 20, 37 + pw + 1)));
        // Column borders at 8 + k * trunc(10 mm * 3.7795); the last at the content's right.
        for (int x : {45, 82, 119, 156})
            EXPECT_TRUE(isDark(at(img, g, x, H / 2))) << "scale " << s << " x " << x;
        EXPECT_TRUE(isDark(at(img, g, W - 7, H / 2)));
        // x 60 lies between the first two column borders, 45 and 82.
        EXPECT_FALSE(isDark(at(img, g, 60, H / 2)));
        // The caption lies in its head cell.
        const QRect ink = inkRect(img, g, QRect(8, 8, W - 16, H - 16), isBlueInk);
        ASSERT_FALSE(ink.isEmpty());
        // The first head cell spans x 8 to 44, up to the border at 45, and y 8 to 36, just above
        // the head line at 37.
        EXPECT_TRUE(QRect(8, 8, 37, 29).contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x"
                                                       << ink.height();
    }
}

TEST(RenderGrid, TurnedGridShowsOnlyItsFrame)
{
    TptGrid g;
    g.SetBounds(60, 60, 280, 200);
    g.SetGridHeadHeight(8);
    g.GetColumn(0)->SetCaption("H");
    g.SetAngle(r090);
    // The turn swaps width and height about the same centre: (60 + 140, 60 + 100) = (200, 160)
    // before and (100 + 100, 20 + 140) after.
    ASSERT_EQ(g.BoundsRect(), QRect(100, 20, 200, 280));
    const QImage img = render(g);
    // x 7 is the frame; (20, 37) and (45, 100) are where the unturned head line and first column
    // border would lie.
    EXPECT_TRUE(isDark(at(img, g, 7, 100)));
    EXPECT_FALSE(isDark(at(img, g, 20, 37)));
    EXPECT_FALSE(isDark(at(img, g, 45, 100)));
}

TEST(RenderShape, LinesEllipseAndRectangle)
{
    for (double s : kScales) {
        // A square item: content 8..(W-8), the diagonal is y = x.
        auto make = [&](TShapeType type, TRotation angle) {
            auto t = std::make_unique<TptShape>();
            t->SetBounds(13, 13, 114, 114);
            t->SetScale(s);
            t->SetAngle(angle);
            t->SetShapeType(type);
            return t;
        };
        {
            auto t = make(stLine, rNone);
            const QImage img = render(*t);
            // m is the centre, on the y = x diagonal. The second probe lies ten pixels above the
            // other diagonal at that x, so it is off the line.
            const int m = t->Width() / 2;
            EXPECT_TRUE(isDark(at(img, *t, m, m))) << "scale " << s;
            EXPECT_FALSE(isDark(at(img, *t, m, t->Height() - 1 - m - 10)));
        }
        {
            auto t = make(stLine, r090);
            const QImage img = render(*t);
            const int W = t->Width();
            // A quarter turn puts the line on the other diagonal, y = W - 1 - x. Either of two
            // neighbouring pixels is accepted for rounding, and (30, 30) on the unturned diagonal
            // stays clear.
            EXPECT_TRUE(isDark(at(img, *t, W - 1 - 30, 30)) || isDark(at(img, *t, W - 30, 30))) << "scale " << s;
            EXPECT_FALSE(isDark(at(img, *t, 30, 30)));
        }
        {
            auto t = make(stEllipse, rNone);
            const QImage img = render(*t);
            const int m = t->Width() / 2;
            // The ellipse touches the content's left edge at mid-height, x 8 or 9. Its centre
            // stays unfilled, and (12, 12) lies in a corner the ellipse doesn't reach.
            EXPECT_TRUE(isDark(at(img, *t, 8, m)) || isDark(at(img, *t, 9, m))) << "scale " << s;
            EXPECT_FALSE(isDark(at(img, *t, m, m)));
            EXPECT_EQ(at(img, *t, 12, 12), QColor(Qt::white)); // outside the ellipse, inside the frame
        }
        {
            auto t = make(stRectangle, rNone);
            t->SetBrushColor(clLime);
            t->SetTransparent(false);
            const QImage img = render(*t);
            const int m = t->Width() / 2;
            // clLime fills as pure green (0, 255, 0), and the outline runs along the content edge
            // at 8.
            EXPECT_EQ(at(img, *t, m, m), QColor(Qt::green));
            EXPECT_TRUE(isDark(at(img, *t, 8, m))) << "scale " << s;
            EXPECT_TRUE(isDark(at(img, *t, m, 8)));
        }
    }
}

// A barcode item draws its frame, its yellow fill and a blue caption centred across in the lower
// half. Hiding the text removes all blue ink.
TEST(RenderBarcode, FrameBackgroundAndCaption)
{
    for (double s : kScales) {
        TptBarCode b;
        b.SetBounds(13, 13, 240, 120);
        b.SetScale(s);
        b.SetShowBorder(true);
        b.SetTransparent(false);
        b.SetBrushColor(clYellow);
        b.SetFont(TFont("宋体", 9, clBlue, 134));
        b.SetCaption("6901234567892");
        const QImage img = render(b);
        const int H = b.Height();
        EXPECT_TRUE(isDark(at(img, b, 7, H / 2))) << "scale " << s;
        EXPECT_EQ(at(img, b, 20, 20), QColor(Qt::yellow));
        const QRect ink = inkRect(img, b, content(b), isBlueInk);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_LE(std::abs(ink.center().x() - content(b).center().x()), 3);
        EXPECT_GT(ink.top(), H / 2) << "caption at the bottom";

        // The same item is drawn again, so only the caption changes.
        b.SetShowText(false);
        const QImage bare = render(b);
        EXPECT_TRUE(inkRect(bare, b, content(b), isBlueInk).isEmpty());
    }
}

QImage halves()
{
    // Left half red, right half blue; the bottom-left pixel is red.
    QImage pic(40, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            pic.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    pic.setPixel(39, 0, qRgb(0, 255, 0)); // a green top-right corner
    return pic;
}

// The 40 x 20 picture is stretched over the content, not the whole item. At scale 1 the content is
// 106 pixels wide, 2.65 per picture column, so column 39 with the green corner covers about x 111
// to 113, which includes W - 9 = 112.
TEST(RenderImage, StretchedOverTheContentAndTurned)
{
    for (double s : kScales) {
        TptImage i;
        i.SetBounds(13, 13, 121, 121);
        i.SetScale(s);
        i.SetPicture(halves());
        i.SetTransparent(false);
        const QImage img = render(i);
        const int W = i.Width(), H = i.Height();
        EXPECT_EQ(at(img, i, 12, H / 2), QColor(Qt::red)) << "scale " << s;
        EXPECT_EQ(at(img, i, W - 12, H / 2), QColor(Qt::blue));
        EXPECT_EQ(at(img, i, 8, H / 2), QColor(Qt::red)); // from the content's first pixel
        EXPECT_EQ(at(img, i, W - 8, H - 8), QColor(Qt::blue)); // to its last
        EXPECT_EQ(at(img, i, W - 9, 8), QColor(Qt::green));

        // A half turn flips both axes, swapping red and blue and moving the green corner to the
        // bottom-left.
        i.SetAngle(r180);
        const QImage turned = render(i);
        EXPECT_EQ(at(turned, i, 12, i.Height() / 2), QColor(Qt::blue));
        EXPECT_EQ(at(turned, i, i.Width() - 12, i.Height() / 2), QColor(Qt::red));
        EXPECT_EQ(at(turned, i, 8, i.Height() - 9), QColor(Qt::green)); // upside down
    }
}

// With transparency on, the colour of the picture's bottom-left pixel (red) isn't drawn, so the
// red half shows the white canvas while blue stays.
TEST(RenderImage, TransparentLeavesOutTheBottomLeftColour)
{
    TptImage i;
    i.SetBounds(13, 13, 121, 121);
    i.SetPicture(halves());
    i.SetTransparent(true);
    const QImage img = render(i);
    EXPECT_EQ(at(img, i, 20, 60), QColor(Qt::white));
    EXPECT_EQ(at(img, i, 100, 60), QColor(Qt::blue));
}

TEST(RenderImage, QuarterTurnShowsThePictureOnItsSide)
{
    TptImage i;
    i.SetBounds(13, 13, 121, 121);
    i.SetPicture(halves());
    i.SetTransparent(false);
    i.SetAngle(r090);
    const QImage img = render(i);
    // Turned counter-clockwise: the left half (red) comes to the bottom.
    EXPECT_EQ(at(img, i, 60, 100), QColor(Qt::red));
    EXPECT_EQ(at(img, i, 60, 20), QColor(Qt::blue));
    EXPECT_EQ(at(img, i, 8, 8), QColor(Qt::green)); // the old top-right corner
}

} // namespace
