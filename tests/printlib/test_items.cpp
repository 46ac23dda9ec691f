/*
 * Exercises the designer's printable items: the tool list that holds them, each item kind's
 * defaults, geometry under zoom and rotation, mouse-driven resizing and moving, property copying,
 * picture loading and text placement. Items are built on the stack and driven by direct calls,
 * while notification callbacks such as onRepaint, onBoundsChanged, OnReSize and OnMouseDown are
 * set to lambdas that count how often they fire. Geometry cases rely on a 7-pixel band around each
 * item and a 14-pixel minimum size. Grid tests paint once on a 96-dpi canvas before any mouse call
 * so the item knows its pixels-per-millimetre factor.
 */
#include "ttext.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Pixels per millimetre at 96 dpi, about 3.78; the grid and millimetre checks compare against it.
const double kPpm96 = 96 / 25.4;

// A white canvas whose resolution items read when painted; 3780 dots per metre stands for 96 dpi,
// as the inline note says.
QImage canvas96(int w = 400, int h = 300)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.setDotsPerMeterX(3780); // 96 dpi
    img.setDotsPerMeterY(3780);
    img.fill(Qt::white);
    return img;
}

// Sizes the canvas to the item, at least 1 x 1 so a zero-sized item still gets a valid image, and
// paints once so the item picks up the device resolution.
void paintOnce(TCustomTool &t)
{
    QImage img = canvas96(std::max(t.Width(), 1), std::max(t.Height(), 1));
    QPainter p(&img);
    t.Paint(p);
}

// --- tool list

TEST(ToolList, AddRemoveLastAndIndexErrors)
{
    // Add returns the new index and Last is null on an empty list; removing a pointer that is not
    // in the list changes nothing, and a negative index or one past the end throws
    // std::out_of_range with a fixed message.
    TptText a, b, c, other;
    TptToolList l;
    EXPECT_EQ(l.Last(), nullptr);
    EXPECT_EQ(l.Add(&a), 0);
    EXPECT_EQ(l.Add(&b), 1);
    EXPECT_EQ(l.Add(&c), 2);
    EXPECT_EQ(l.Last(), &c);

    l.Remove(&b);
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.GetItem(0), &a);
    EXPECT_EQ(l.GetItem(1), &c);

    l.Remove(&other);
    EXPECT_EQ(l.Count(), 2);

    l.Add(&b);
    for (int bad : {3, -1}) {
        try {
            l.GetItem(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const std::out_of_range &e) {
            EXPECT_STREQ(e.what(), "下标越界!");
        }
    }
}

// Remove drops only the first match, so the later copy of a survives after b; SetCount growing the
// list fills the new slots with null.
TEST(ToolList, RemoveTakesOnlyTheFirstOccurrenceAndSetCountPadsWithNull)
{
    TptText a, b;
    TptToolList l;
    l.Add(&a);
    l.Add(&b);
    l.Add(&a);
    l.Remove(&a);
    EXPECT_EQ(l.List(), (std::vector<TCustomTool *>{&b, &a}));
    l.SetCount(4);
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.GetItem(3), nullptr);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
}

// --- defaults

TEST(Items, KindsAndSizesAfterCreate)
{
    struct Case {
        TCustomTool *tool;
        TToolType type;
        QSize size;
    };
    // Every kind shares the same font, alignment 1, transparency, visibility, scale 1 and no
    // rotation; only the default size and a few kind-specific settings differ.
    TptText text;
    TptGrid grid;
    TptShape shape;
    TptBarCode bar;
    TptImage image;
    const Case cases[] = {
        {&text, ttText, {121, 30}}, {&grid, ttGrid, {280, 200}},  {&shape, ttShape, {121, 30}},
        {&bar, ttBarCode, {240, 120}}, {&image, ttImage, {121, 121}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.tool->ToolType(), c.type);
        EXPECT_EQ(c.tool->BoundsRect().size(), c.size) << c.type;
        EXPECT_EQ(c.tool->Font(), TFont("宋体", 9, clBlack, 134));
        EXPECT_EQ(c.tool->Alignment(), 1);
        EXPECT_TRUE(c.tool->Transparent());
        EXPECT_TRUE(c.tool->ItemVisible());
        EXPECT_EQ(c.tool->Scale(), 1.0);
        EXPECT_EQ(c.tool->Angle(), rNone);
    }
    EXPECT_FALSE(text.ShowBorder());
    EXPECT_TRUE(grid.ShowBorder());
    EXPECT_EQ(shape.ShapeType(), stLine);
    EXPECT_TRUE(bar.ShowText());
    EXPECT_EQ(bar.Modul(), 1);
    EXPECT_EQ(bar.LineColor(), clBlack);
    EXPECT_EQ(text.TextSource(), tsConst);
}

TEST(Items, GridDefaultsAndColumns)
{
    // The grid starts at 10 rows by 5 columns, each column with width 10, head alignment 4, data
    // alignment 1, precision -1 and no sum; column indices outside 0..4 throw.
    TptGrid g;
    EXPECT_EQ(g.RowCount(), 10);
    EXPECT_EQ(g.ColCount(), 5);
    EXPECT_TRUE(g.ShowHead());
    EXPECT_EQ(g.SumText(), "本页小计");
    EXPECT_EQ(g.TotalText(), "合计");
    EXPECT_EQ(g.SumCol(), 1);
    EXPECT_EQ(g.HeadFont(), TFont("宋体", 9, clBlack, 134));
    const TptGridColumn *c = g.GetColumn(4);
    EXPECT_EQ(c->Width(), 10);
    EXPECT_EQ(c->HeadAlign(), 4);
    EXPECT_EQ(c->DataAlign(), 1);
    EXPECT_EQ(c->Precision(), -1);
    EXPECT_FALSE(c->Sum());
    EXPECT_THROW(g.GetColumn(5), std::out_of_range);
    EXPECT_THROW(g.GetColumn(-1), std::out_of_range);
}

// Shrinking keeps the surviving column objects, same pointer and same values, and discards the
// rest; growing again appends fresh default columns, so column 2 keeps width 22 while column 3
// comes back at 10 with an empty caption.
TEST(Items, GridColCountKeepsExistingColumns)
{
    TptGrid g;
    for (int i = 0; i < 5; ++i) {
        g.GetColumn(i)->SetCaption(QString("c%1").arg(i));
        g.GetColumn(i)->SetWidth(20 + i);
    }
    TptGridColumn *first = g.GetColumn(0);
    g.SetColCount(3);
    EXPECT_EQ(g.ColCount(), 3);
    EXPECT_EQ(g.GetColumn(0), first);
    EXPECT_EQ(g.GetColumn(2)->Caption(), "c2");
    EXPECT_THROW(g.GetColumn(3), std::out_of_range);
    g.SetColCount(5);
    EXPECT_EQ(g.GetColumn(2)->Width(), 22);
    EXPECT_EQ(g.GetColumn(3)->Width(), 10);
    EXPECT_TRUE(g.GetColumn(4)->Caption().isEmpty());
}

TEST(Items, SettersThatIgnoreOutOfRangeValues)
{
    // 7 is stored while 9 and -1 are ignored, yet onRepaint fires on all three calls; bar type
    // keeps 22 and rejects 23 and -1.
    TptText t;
    int repaints = 0;
    t.onRepaint = [&](TCustomTool *) { ++repaints; };
    t.SetAlignment(7);
    t.SetAlignment(9);
    t.SetAlignment(-1);
    EXPECT_EQ(t.Alignment(), 7);
    EXPECT_EQ(repaints, 3); // repaints either way

    TptBarCode b;
    b.SetBarType(22);
    b.SetBarType(23);
    b.SetBarType(-1);
    EXPECT_EQ(b.BarType(), 22);
}

// --- geometry

TEST(Geometry, ScaleSetterFollowsTheBandArithmetic)
{
    struct Case {
        QRect at1;
        double scale;
        QRect expected;
    };
    // Bounds include a 7-pixel band on each side, so scaling acts on the inner rectangle (x+7,
    // y+7, w-14, h-14), truncating each scaled value before restoring the band; for
    // (93,93,114,114) at 2 the inner 100s become 200, giving 200-7 = 193 and 200+14 = 214. A scale
    // of 0 is stored as 1.
    const Case cases[] = {
        {{93, 93, 114, 114}, 2.0, {193, 193, 214, 214}},
        {{93, 50, 114, 30}, 1.5, {143, 78, 164, 38}},  // trunc(100*1.5)-7, trunc(57*1.5)-7, trunc(100*1.5)+14, trunc(16*1.5)+14
        {{0, 0, 121, 30}, 0.5, {-4, -4, 67, 22}},       // trunc(3.5)-7, trunc(53.5)+14, trunc(8)+14
        {{-7, -7, 14, 14}, 3.0, {-7, -7, 14, 14}},      // the smallest item stays the band
        {{10, 20, 30, 40}, 0.0, {10, 20, 30, 40}},      // 0 is taken as 1
    };
    for (const Case &c : cases) {
        TptText t;
        t.SetBounds(c.at1.x(), c.at1.y(), c.at1.width(), c.at1.height());
        t.SetScale(c.scale);
        EXPECT_EQ(t.BoundsRect(), c.expected) << "scale " << c.scale;
        EXPECT_EQ(t.Scale(), c.scale == 0 ? 1.0 : c.scale);
    }
}

TEST(Geometry, ScaleFromAZoomedEditUsesThatZoom)
{
    // Bounds set while zoomed are read as pixels at that zoom, so going back to 1 divides the
    // inner 200 by 2 to get 100, and the band then restores 93 and 114.
    TptText t;
    t.SetScale(2.0);
    t.SetBounds(193, 193, 214, 214);
    t.SetScale(1.0);
    EXPECT_EQ(t.BoundsRect(), QRect(93, 93, 114, 114));
    EXPECT_EQ(t.DesignRect(), QRectF(93, 93, 114, 114));
}

TEST(Geometry, ZoomChainReturnsToTheSamePixels)
{
    // Chained from the truncated pixels, 94 would come back as 93 from 1.5
    // (trunc(101 * 1.5) = 151, trunc(151 / 1.5) = 100).
    TptText t;
    // Each new scale is computed from the scale-1 design rectangle rather than from the previous
    // truncated pixels, so 1.5, then 1.25, then 1.0 lands back on 94.
    t.SetBounds(94, 94, 115, 31);
    t.SetScale(1.5);
    EXPECT_EQ(t.BoundsRect(), QRect(144, 144, 165, 39));
    t.SetScale(1.25);
    t.SetScale(1.0);
    EXPECT_EQ(t.BoundsRect(), QRect(94, 94, 115, 31));
}

TEST(Geometry, NotificationsForRepaintsAndBounds)
{
    // Pen, brush and font setters each fire onRepaint once and SetItemVisible fires nothing;
    // onBoundsChanged fires only on a real change, here once for a 10-pixel drag that moves Left
    // from 0 to 10 and once more for the scale change.
    TptText t;
    int repaints = 0, moves = 0;
    t.onRepaint = [&](TCustomTool *) { ++repaints; };
    t.onBoundsChanged = [&](TCustomTool *) { ++moves; };
    t.SetPenColor(clRed);
    t.SetBrushColor(clRed);
    t.SetFont(TFont("Arial", 10));
    t.SetItemVisible(false); // stores only
    EXPECT_EQ(repaints, 3);
    t.SetBounds(0, 0, 121, 30); // unchanged
    EXPECT_EQ(moves, 0);
    t.SetSelected(ssSelected);
    t.MouseDown(Qt::LeftButton, {}, 60, 15);
    t.MouseMove({}, 70, 15);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(t.Left(), 10);
    t.SetScale(2);
    EXPECT_EQ(moves, 2);
}

TEST(Geometry, AngleSetterTurnsTheBoundsBetweenEvenAndOdd)
{
    struct Case {
        TRotation from, to;
        QRect expected;
    };
    // Turning between an even angle (none, 180) and an odd one (90, 270) swaps width and height
    // around the middle: the offset is (121-30)/2 = 45 in integer division, so x becomes 100+45 =
    // 145 and y becomes 100-45 = 55; between two angles of the same parity the bounds stay put.
    const QRect start(100, 100, 121, 30);
    const Case cases[] = {
        {rNone, r090, {145, 55, 30, 121}},
        {rNone, r270, {145, 55, 30, 121}},
        {rNone, r180, start},
        {r090, r270, start}, // set with the bounds of `start` while at r090
        {r090, rNone, {145, 55, 30, 121}},
    };
    for (const Case &c : cases) {
        TptText t;
        t.SetAngle(c.from);
        t.SetBounds(start.x(), start.y(), start.width(), start.height());
        t.SetAngle(c.to);
        EXPECT_EQ(t.BoundsRect(), c.expected) << c.from << "->" << c.to;
        EXPECT_EQ(t.Angle(), c.to);
    }
    // Turning to 90 and back restores the start exactly because the offsets +45 and -45 cancel.
    TptText t;
    t.SetBounds(start.x(), start.y(), start.width(), start.height());
    t.SetAngle(r090);
    t.SetAngle(rNone);
    EXPECT_EQ(t.BoundsRect(), start);
}

TEST(Geometry, SmallestItemIsFourteenByFourteen)
{
    // Width and height are raised to at least 14; each size change, clamped or not, fires OnReSize
    // once, while a pure move fires nothing.
    TptText t;
    int resizes = 0;
    t.OnReSize = [&](TCustomTool *) { ++resizes; };
    t.SetBounds(5, 6, 3, 20);
    EXPECT_EQ(t.BoundsRect(), QRect(5, 6, 14, 20));
    t.SetHeight(0);
    EXPECT_EQ(t.Height(), 14);
    EXPECT_EQ(resizes, 2);
    t.SetLeft(9); // a move is no resize
    EXPECT_EQ(resizes, 2);
}

TEST(Geometry, MillimetresAndPixelsAt96Dpi)
{
    TptText t;
    // Millimetres leave out the band: the inner left 93+7 = 100 pixels is 100 / kPpm96 = 26.458
    // mm, and the inner size 100 x 38 pixels is converted the same way; SetPrintRectMm reverses
    // this exactly.
    t.SetBounds(93, 93, 114, 52);
    const QRectF mm = t.PrintRectMm(kPpm96, kPpm96);
    EXPECT_NEAR(mm.x(), 26.4583333333333, 1e-12);
    EXPECT_NEAR(mm.width(), 100 / kPpm96, 1e-12);
    EXPECT_NEAR(mm.height(), 38 / kPpm96, 1e-12);

    TptText r;
    r.SetPrintRectMm(QRectF(26.4583333333333, 26.4583333333333, mm.width(), mm.height()), kPpm96, kPpm96);
    EXPECT_EQ(r.BoundsRect(), QRect(93, 93, 114, 52));

    // Zoomed: the millimetres stay those of scale 1.
    t.SetScale(1.7);
    EXPECT_EQ(t.PrintRectMm(kPpm96, kPpm96), mm);
    // Halves go to the even neighbour: x * ppm - 7 = 93.5 gives 94.
    TptText h;
    // A zero width in millimetres gives only the two bands, 14 pixels.
    h.SetPrintRectMm(QRectF(100.5, 0, 0, 0), 1.0, 1.0);
    EXPECT_EQ(h.Left(), 94);
    EXPECT_EQ(h.Width(), 14);
}

// --- mouse

TEST(Mouse, SelectedItemAreas)
{
    struct Case {
        int x, y;
        TOperateType op;
        Qt::CursorShape cursor;
    };
    // On a selected 121 x 30 item only the handles at the corners and side midpoints resize:
    // (60,2) is the top handle, but (30,3) on the same edge away from any handle starts no
    // operation, while the rest of the interior moves.
    const Case cases[] = {
        {117, 15, otRight, Qt::SizeHorCursor},    {3, 15, otLeft, Qt::SizeHorCursor},
        {60, 27, otDown, Qt::SizeVerCursor},      {60, 2, otUp, Qt::SizeVerCursor},
        {5, 5, otLeftUp, Qt::SizeFDiagCursor},    {115, 4, otRightUp, Qt::SizeBDiagCursor},
        {115, 26, otRightDown, Qt::SizeFDiagCursor}, {4, 26, otLeftDown, Qt::SizeBDiagCursor},
        {60, 15, otMove, Qt::SizeAllCursor},      {30, 3, otNone, Qt::ArrowCursor},
    };
    for (const Case &c : cases) {
        TptText t; // 121 x 30
        t.SetSelected(ssSelected);
        t.MouseDown(Qt::LeftButton, {}, c.x, c.y);
        EXPECT_EQ(t.OperateType(), c.op) << c.x << "," << c.y;
        EXPECT_EQ(t.Cursor(), c.cursor) << c.x << "," << c.y;
    }
}

TEST(Mouse, SelectionStatesAndTheEventComeFirst)
{
    // A multi-selected item always moves and records no start point, and an unselected item does
    // nothing. OnMouseDown runs before the item decides, so selecting inside it lets that same
    // press act, even with the right button; MouseUp resets the operation.
    TptText multi;
    multi.SetSelected(ssMultiSelected);
    multi.MouseDown(Qt::LeftButton, {}, 60, 15);
    EXPECT_EQ(multi.OperateType(), otMove);
    EXPECT_EQ(multi.BeginMovePoint(), QPoint());

    TptText none;
    none.MouseDown(Qt::LeftButton, {}, 117, 15);
    EXPECT_EQ(none.OperateType(), otNone);

    // The designer selects in the mouse-down event; the item then acts on it.
    TptText t;
    std::vector<QPoint> events;
    t.OnMouseDown = [&](TCustomTool *s, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        events.push_back({x, y});
        s->SetSelected(ssSelected);
    };
    t.MouseDown(Qt::RightButton, {}, 117, 15);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(t.OperateType(), otRight);
    t.MouseUp(Qt::RightButton, {}, 117, 15);
    EXPECT_EQ(t.OperateType(), otNone);
}

TEST(Mouse, DraggingEdgesAndMoving)
{
    struct Case {
        QPoint down, to;
        QRect expected; // from an item at (100, 100, 40, 40)
    };
    // An edge follows the pointer by the drag distance but stops at the 14-pixel minimum with the
    // opposite side fixed: dragging the left edge 27 right on a 40-wide item at x 100 clamps to
    // width 14 at left 126.
    const Case cases[] = {
        {{3, 20}, {30, 20}, {126, 100, 14, 40}}, // left edge too far right: 14 wide
        {{3, 20}, {-10, 20}, {90, 100, 50, 40}},
        {{37, 20}, {10, 20}, {100, 100, 14, 40}}, // right edge at most 14
        {{37, 20}, {70, 20}, {100, 100, 70, 40}},
        {{20, 2}, {20, 5}, {100, 105, 40, 35}},
        {{20, 37}, {20, 90}, {100, 100, 40, 90}},
        {{5, 5}, {-5, -6}, {95, 94, 45, 46}},     // left-up
        {{35, 35}, {50, 60}, {100, 100, 50, 60}}, // right-down
        {{20, 20}, {25, 12}, {105, 92, 40, 40}},  // move
    };
    for (const Case &c : cases) {
        TptText t;
        t.SetBounds(100, 100, 40, 40);
        t.SetSelected(ssSelected);
        t.MouseDown(Qt::LeftButton, {}, c.down.x(), c.down.y());
        t.MouseMove({}, c.to.x(), c.to.y());
        EXPECT_EQ(t.BoundsRect(), c.expected) << c.down.x() << "," << c.down.y() << " -> " << c.to.x() << ","
                                              << c.to.y();
    }
}

TEST(Mouse, DisabledMouseSwallowsOneMove)
{
    // Disabling the mouse mid-drag makes the next move leave the bounds alone, end the operation
    // and switch the mouse back on, while OnMouseMove still fires once.
    TptText t;
    t.SetBounds(100, 100, 40, 40);
    t.SetSelected(ssSelected);
    t.MouseDown(Qt::LeftButton, {}, 20, 20);
    t.SetEnableMouse(false);
    int moves = 0;
    t.OnMouseMove = [&](TCustomTool *, Qt::KeyboardModifiers, int, int) { ++moves; };
    t.MouseMove({}, 30, 30);
    EXPECT_EQ(t.Left(), 100);
    EXPECT_EQ(t.OperateType(), otNone);
    EXPECT_TRUE(t.EnableMouse());
    EXPECT_EQ(moves, 1);
}

TEST(Mouse, GridColumnBorderDrag)
{
    TptGrid g; // 5 columns of 10 mm
    g.SetSelected(ssSelected);
    paintOnce(g); // MMpixel from a 96-dpi canvas
    ASSERT_NEAR(g.MMpixel(), kPpm96, 1e-9);

    // Borders at 6 + k * 37.795: the second at 81.59.
    g.MouseDown(Qt::LeftButton, {}, 82, 100);
    ASSERT_EQ(g.OperateType(), otColSize);
    EXPECT_EQ(g.Cursor(), Qt::SplitHCursor);
    EXPECT_EQ(g.BeginMoveColIndex, 1);
    // Dragging a border 19 pixels widens that column by 19 / MMpixel millimetres.
    g.MouseMove({}, 82 + 19, 100);
    EXPECT_NEAR(g.GetColumn(1)->Width(), (10 * kPpm96 + 19) / kPpm96, 1e-9);
    // A drag that would leave a width of zero or less is ignored, so the previous width stays.
    g.MouseMove({}, 82 - 40, 100); // would be 0 or less
    EXPECT_NEAR(g.GetColumn(1)->Width(), (10 * kPpm96 + 19) / kPpm96, 1e-9);
    g.MouseUp(Qt::LeftButton, {}, 0, 0);
    EXPECT_EQ(g.OperateType(), otNone);
    // Resizing a column does not move the grid.
    EXPECT_EQ(g.Left(), 0);

    // Away from a border (now at 43.8, 100.6, 138.4, 176.2, 214): a move; a handle first.
    g.MouseDown(Qt::LeftButton, {}, 240, 100);
    EXPECT_EQ(g.OperateType(), otMove);
    g.MouseUp(Qt::LeftButton, {}, 0, 0);
    // At 276 the right-middle handle takes precedence over the move area.
    g.MouseDown(Qt::LeftButton, {}, 276, 100);
    EXPECT_EQ(g.OperateType(), otRight);
    g.MouseUp(Qt::LeftButton, {}, 0, 0);

    // Other buttons do nothing and fire nothing.
    int events = 0;
    g.OnMouseDown = [&](TCustomTool *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++events; };
    g.MouseDown(Qt::RightButton, {}, 82, 100);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(g.OperateType(), otNone);
}

TEST(Mouse, GridHoverCursors)
{
    TptGrid g;
    g.SetSelected(ssSelected);
    paintOnce(g);
    struct Case {
        int x, y;
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {140, 2, Qt::SizeVerCursor}, {140, 197, Qt::SizeVerCursor}, {3, 3, Qt::SizeFDiagCursor},
        {276, 3, Qt::SizeBDiagCursor}, {82, 50, Qt::SplitHCursor}, {100, 50, Qt::SizeAllCursor},
        {277, 100, Qt::SizeAllCursor}, // side middle: no left-right cursor on grids
    };
    // Hovering without a press updates only the cursor: top and bottom middles, corners and column
    // borders get their shapes, but side middles get the move cursor on grids.
    for (const Case &c : cases) {
        g.MouseMove({}, c.x, c.y);
        EXPECT_EQ(g.Cursor(), c.cursor) << c.x << "," << c.y;
    }
}

// --- copying

TEST(Items, AssignCopiesTheListedProperties)
{
    TptText src;
    src.SetPenWidth(3);
    src.SetPenStyle(Qt::DashLine);
    src.SetPenColor(clRed);
    src.SetBrushColor(clLime);
    src.SetFont(TFont("Arial", 14, clBlue, 0));
    src.SetShowBorder(true);
    src.SetItemVisible(false);
    src.SetWordWrap(true);
    src.SetAlignment(8);
    src.SetCaption("标题");
    src.SetOverPrint(true);
    src.SetTransparent(false);
    src.SetAutoSpace(true);
    src.SetOrder(9);
    src.SetBounds(50, 60, 70, 80);
    src.SetTextSource(tsData);

    // Assign copies pen, brush, font, border, visibility, wrap, alignment, caption, overprint and
    // size; transparency, auto spacing, order, position and text source stay as they were, and a
    // null source is ignored.
    TptText dst;
    dst.SetBounds(1, 2, 121, 30);
    dst.Assign(&src);
    EXPECT_EQ(dst.Pen(), src.Pen());
    EXPECT_EQ(dst.Brush(), src.Brush());
    EXPECT_EQ(dst.Font(), src.Font());
    EXPECT_TRUE(dst.ShowBorder());
    EXPECT_FALSE(dst.ItemVisible());
    EXPECT_TRUE(dst.WordWrap());
    EXPECT_EQ(dst.Alignment(), 8);
    EXPECT_EQ(dst.Caption(), "标题");
    EXPECT_TRUE(dst.OverPrint());
    EXPECT_EQ(dst.Width(), 70);
    EXPECT_EQ(dst.Height(), 80);
    // Not copied:
    EXPECT_TRUE(dst.Transparent());
    EXPECT_FALSE(dst.AutoSpace());
    EXPECT_EQ(dst.Order(), 0);
    EXPECT_EQ(dst.Left(), 1);
    EXPECT_EQ(dst.Top(), 2);
    EXPECT_EQ(dst.TextSource(), tsConst);
    dst.Assign(nullptr);
    EXPECT_EQ(dst.Caption(), "标题");
}

// --- pictures

TEST(Image, RotateIsAQuarterTurnCounterClockwise)
{
    // Rotate turns the image a quarter counter-clockwise in place: a w x h image becomes h x w,
    // the new pixel (x,y) is the old (w-1-y, x), and four turns give back the original.
    QImage b(3, 2, QImage::Format_RGB888);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            b.setPixel(x, y, qRgb(x * 60, y * 100, 7));
    const QImage old = b;
    TptImage::Rotate(b);
    ASSERT_EQ(b.size(), QSize(2, 3));
    EXPECT_EQ(b.pixel(0, 0), old.pixel(2, 0)); // the old top-right
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(b.pixel(x, y), old.pixel(3 - 1 - y, x)) << x << "," << y;
    TptImage::Rotate(b);
    TptImage::Rotate(b);
    TptImage::Rotate(b);
    EXPECT_EQ(b, old);
}

TEST(Image, DataSourceZeroLoadsAnExistingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("p.png");
    QImage pic(5, 4, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    ASSERT_TRUE(pic.save(path));

    // Only data source 0 loads from PicFile; with source 3 nothing is loaded and the picture stays
    // null.
    TptImage i;
    i.SetPicFile(path);
    i.SetPicDataSource(3);
    EXPECT_TRUE(i.Picture().isNull());
    i.SetPicDataSource(0);
    EXPECT_EQ(i.Picture().size(), QSize(5, 4));

    // A missing or broken file leaves the picture as it was.
    i.SetPicFile(dir.filePath("missing.jpg"));
    i.SetPicDataSource(0);
    EXPECT_EQ(i.Picture().size(), QSize(5, 4));
    QFile broken(dir.filePath("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    i.SetPicFile(broken.fileName());
    i.SetPicDataSource(0);
    EXPECT_EQ(i.Picture().size(), QSize(5, 4));
}

// --- text placement

TEST(TextPlacement, OffsetsByAlignmentAndAngle)
{
    struct Case {
        int alignment, angle;
        QPoint expected;
    };
    // A text of 16 x 12 in a rectangle of 100 x 20.
    const Case cases[] = {
        {4, rNone, {42, 4}}, {8, r180, {16, 12}}, {0, rNone, {0, 0}},   {2, rNone, {0, 8}},
        {0, r090, {0, 20}},  {0, r180, {100, 20}}, {0, r270, {100, 0}}, {4, r090, {44, 18}},
        {4, r270, {56, 2}},  {6, rNone, {84, 0}},  {8, r090, {88, 16}}, {3, r270, {100, 2}},
        {9, rNone, {0, 0}},  {-1, r090, {0, 0}},   {4, 4, {0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ToolTextOffset(c.alignment, c.angle, 100, 20, 16, 12), c.expected)
            << "alignment " << c.alignment << " angle " << c.angle;
}

TEST(TextPlacement, AutoSpaceExtra)
{
    // The leftover width is shared among the gaps between characters: (100-40)/3 = 20 for four
    // characters, while one character takes the whole 60. Division truncates toward zero, so text
    // wider than the box gives a negative value, and empty text gives 0.
    EXPECT_EQ(ToolTextExtraSpace("ABCD", 100, 40), 20);
    EXPECT_EQ(ToolTextExtraSpace("A", 100, 40), 60);
    EXPECT_EQ(ToolTextExtraSpace("ABC", 100, 41), 29); // 59 div 2
    EXPECT_EQ(ToolTextExtraSpace("ABCD", 30, 40), -3); // -10 div 3, toward zero
    EXPECT_EQ(ToolTextExtraSpace("", 100, 0), 0);
}

TEST(TextPlacement, FontPixelHeightRoundsLikeMulDiv)
{
    // Pixel height is points times dpi over 72, rounded half up: 9*96/72 = 12, 10*96/72 = 13.33
    // gives 13, and 3*60/72 = 2.5 gives 3.
    EXPECT_EQ(FontPixelHeight(TFont("宋体", 9), 96), 12);
    EXPECT_EQ(FontPixelHeight(TFont("宋体", 9), 120), 15);
    EXPECT_EQ(FontPixelHeight(TFont("宋体", 10), 96), 13); // 13.33
    EXPECT_EQ(FontPixelHeight(TFont("宋体", 3), 60), 3);   // 2.5 goes up
}

} // namespace
