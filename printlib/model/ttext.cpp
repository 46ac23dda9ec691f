/*
 * The design-time items of a print layout: a scene that owns its items, a base item that keeps its
 * bounds in design pixels and rescales them with the view zoom, and text, grid, shape, barcode and
 * image items drawn over a shared base. Every Paint starts with PaintBase, which fills the
 * background, draws the frame or a dotted guide and the selection handles, and sets FWorkRect and
 * FMMpixel for the subclass drawing and the grid's mouse code. Mouse handling is a small state
 * machine: MouseDown picks an operation into FOperateType, MouseMove applies it through OperateTo,
 * and MouseUp resets it to otNone. Changes reach the host only through callbacks: onRepaint,
 * onBoundsChanged and the scene's change events.
 */
#include "ttext.h"

#include "textutil.h"

#include <QFile>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <stdexcept>

using vemo::divTrunc;
using vemo::roundHalfEven;
using vemo::truncate;

namespace {

// Message of the std::out_of_range thrown by the tool list and grid column getters for an index
// outside the list.
const char *const kIndexError = "下标越界!";

// A rectangle given by its edges, right and bottom excluded.
QRect edges(int left, int top, int right, int bottom)
{
    // Size is the edge difference, so edges(5, 5, 20, 30) is 15 by 25 at (5, 5), and right == left
    // gives an empty rectangle.
    return QRect(left, top, right - left, bottom - top);
}

// Conversion through vemo::truncate, used for every pixel size derived from millimetres or from
// the zoom.
int itrunc(double v)
{
    return int(truncate(v));
}

// The design guide drawn in place of a hidden border: 1 pixel, olive, dotted.
QPen guidePen()
{
    QPen pen(ColorToQColor(clOlive), 1);
    pen.setCapStyle(Qt::FlatCap);
    // With the pen width of 1 this is one pixel on and one off; the flat cap keeps each dash from
    // growing past its pixel.
    pen.setDashPattern({1.0, 1.0});
    return pen;
}

QPen scaledPen(const QPen &pen, double scale)
{
    QPen p = pen;
    // The width follows the zoom, truncated: width 3 at zoom 0.5 gives 1, and width 1 at 0.5 gives
    // 0, which Qt draws as a one-pixel cosmetic line.
    p.setWidth(itrunc(pen.width() * scale));
    return p;
}

QBrush solid(const QBrush &brush)
{
    // Keeps only the colour, so any brush pattern fills solid.
    return QBrush(brush.color(), Qt::SolidPattern);
}

// One selection handle bar: six one-pixel lines from the outer edge inward,
// each running `len` pixels along the edge from `start` in direction `dir`.
// `mitre` starts line i i pixels later (for the corner of an L); the far end
// is bevelled by four short end lines.
void handleBar(QPainter &c, QPoint start, QPoint along, QPoint inward, int len, bool mitre)
{
    // Colours of the six lines counted from the outer edge inward, and of the four bevel lines at
    // the far end.
    static const QColor lines[6] = {Qt::red, Qt::white, Qt::red, Qt::red, QColor(128, 0, 0), Qt::black};
    static const QColor ends[4] = {Qt::red, Qt::white, QColor(128, 0, 0), Qt::black};
    for (int i = 0; i < 6; ++i) {
        const int from = mitre ? i : 0;
        const QPoint a = start + inward * i + along * from;
        const QPoint b = start + inward * i + along * (len - 1);
        c.setPen(QPen(lines[i], 1));
        c.drawLine(a, b);
    }
    for (int k = 0; k < 4; ++k) {
        // Bevel line k stands at step len-1-k and covers inward depths k+1..5; with len 17, k = 0
        // at step 16 covers 1..5 and k = 3 at step 13 covers 4..5, cutting the end at a slant.
        const QPoint a = start + along * (len - 1 - k) + inward * (k + 1);
        const QPoint b = start + along * (len - 1 - k) + inward * 5;
        c.setPen(QPen(ends[k], 1));
        c.drawLine(a, b);
    }
}

void drawHandles(QPainter &c, int W, int H)
{
    // Each corner bar is 17 pixels long; W - 1 and H - 1 are the last pixels, so all bars stay
    // inside the W by H area.
    const int L = 17;
    const QPoint right(1, 0), left(-1, 0), down(0, 1), up(0, -1);
    // Corners: an L of two bars along the two sides.
    handleBar(c, QPoint(0, 0), right, down, L, true);
    handleBar(c, QPoint(0, 0), down, right, L, true);
    handleBar(c, QPoint(W - 1, 0), left, down, L, true);
    handleBar(c, QPoint(W - 1, 0), down, left, L, true);
    handleBar(c, QPoint(0, H - 1), right, up, L, true);
    handleBar(c, QPoint(0, H - 1), up, right, L, true);
    handleBar(c, QPoint(W - 1, H - 1), left, up, L, true);
    handleBar(c, QPoint(W - 1, H - 1), up, left, L, true);
    // Middles of the top and bottom sides.
    const int from = W / 2 - 6;
    // The middle bar runs from W/2 - 6 to W/2 + 11 inclusive, 18 pixels: for W = 121, from 54 with
    // len (60 + 11) - 54 + 1 = 18, ending at 71. No bars are drawn at the left and right middles,
    // although HandleArea still reports otLeft and otRight there.
    const int len = (W / 2 + 11) - from + 1;
    handleBar(c, QPoint(from, 0), right, down, len, false);
    handleBar(c, QPoint(from, H - 1), right, up, len, false);
}

} // namespace

// ---------------------------------------------------------------------------
// TptToolList

void TptToolList::SetCount(int n)
{
    // A negative count empties the list; growing fills the new slots with null pointers, which
    // callers such as SetViewScale skip.
    FList.resize(std::size_t(std::max(n, 0)), nullptr);
}

TCustomTool *TptToolList::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range(kIndexError);
    return FList[std::size_t(index)];
}

int TptToolList::Add(TCustomTool *Item)
{
    FList.push_back(Item);
    // The returned value is the index of the appended item.
    return Count() - 1;
}

void TptToolList::Remove(TCustomTool *Item)
{
    // Only the first occurrence is removed, and the item itself is not deleted.
    const auto it = std::find(FList.begin(), FList.end(), Item);
    if (it != FList.end())
        FList.erase(it);
}

TCustomTool *TptToolList::Last() const
{
    // Null for an empty list.
    return FList.empty() ? nullptr : FList.back();
}

// ---------------------------------------------------------------------------
// TprintScene

TprintScene::TprintScene(const QString &AModuleName, double AWidth, double AHeight)
    : FModuleName(AModuleName), FWidth(AWidth), FHeight(AHeight), FLbWidth(AWidth), FLbHeight(AHeight)
{
}

TprintScene::~TprintScene()
{
    // The selection is emptied without deleting anything before the items are deleted; the
    // clipboard items belong to the scene too and are deleted here.
    FSelectList.Clear();
    freeItems();
    for (TCustomTool *t : FClipboardList)
        delete t;
    FClipboardList.Clear();
}

void TprintScene::freeItems()
{
    // The scene owns every non-null item of FToolList.
    for (TCustomTool *t : FToolList)
        delete t;
    FToolList.Clear();
}

void TprintScene::FreeItems()
{
    // The public form also drops the selection, so it never points at deleted items.
    FSelectList.Clear();
    freeItems();
}

void TprintScene::NewScene()
{
    FSelectList.Clear();
    freeItems();
    FWayName = QStringLiteral("新建方案");
    FIsDefaultWay = false;
    FOrientation = 0;
    // A new scene is a 210 by 297 mm page in orientation 0 with no margins, and a single label
    // covering the whole page with no gaps.
    FWidth = 210;
    FHeight = 297;
    FLeftMargin = FRightMargin = FTopMargin = FBottomMargin = 0;
    FLbWidth = 210;
    FLbHeight = 297;
    FLbLandscape = 0;
    FLbportrait = 0;
    FLbRowCount = 1;
    FLbColCount = 1;
}

void TprintScene::SetViewRotate(TRotation value)
{
    if (value == FViewRotate)
        return;
    // Quarter turns forward from the old rotation to the new, in 0..3: from 3 to 1 gives ((1 - 3)
    // % 4 + 4) % 4 = 2, and from 0 to 3 gives 3.
    const int num = ((int(value) - int(FViewRotate)) % 4 + 4) % 4;
    FViewRotate = value;
    if (OnChangeRotate)
        OnChangeRotate(this, num);
}

void TprintScene::SetViewScale(double value)
{
    // The items take 0 as 1; the scene follows so that nothing divides by it.
    if (value == 0)
        value = 1;
    FViewScale = value;
    // Null slots, which SetCount can leave, are skipped.
    for (TCustomTool *t : FToolList)
        if (t)
            t->SetScale(value);
    if (OnChangeScale)
        OnChangeScale(this);
}

void TprintScene::SetWayName(const QString &value)
{
    FWayName = value;
    if (OnChangeWayName)
        OnChangeWayName(this);
}

void TprintScene::SetDefaultPrint(const QString &value)
{
    FDefaultPrint = value;
    if (OnChangeDefaultPrint)
        OnChangeDefaultPrint(this);
}

QPointF TprintScene::LabelOrigin(int row, int col) const
{
    // Millimetre origin of one label: margin plus index times label size plus gap; with left
    // margin 5, label width 50 and gap 2, column 2 starts at 5 + 2 * 52 = 109.
    return QPointF(FLeftMargin + col * (FLbWidth + FLbLandscape), FTopMargin + row * (FLbHeight + FLbportrait));
}

QSize TprintScene::LabelPanelSize(double pixelsPerMmX, double pixelsPerMmY) const
{
    // Orientation 1 swaps the label's width and height; sizes are truncated, so 50 mm at 3.78
    // pixels per mm and zoom 1 gives 189.
    if (FOrientation == 1)
        return QSize(itrunc(FLbHeight * pixelsPerMmX * FViewScale), itrunc(FLbWidth * pixelsPerMmY * FViewScale));
    return QSize(itrunc(FLbWidth * pixelsPerMmX * FViewScale), itrunc(FLbHeight * pixelsPerMmY * FViewScale));
}

// ---------------------------------------------------------------------------
// TCustomTool

TCustomTool::TCustomTool() : TCustomTool(ttNone) {}

TCustomTool::TCustomTool(TToolType type)
    : FPen(QColor(Qt::black), 1, Qt::SolidLine),
      FBrush(QColor(Qt::white), Qt::SolidPattern),
      FFont(QStringLiteral("宋体"), 9, clBlack, GB2312_CHARSET),
      FToolType(type)
{
    // px and refPx start equal so that the first SetScale rescales from this 121 by 30 pixel
    // design size.
    FWidth.px = FWidth.refPx = 121;
    FHeight.px = FHeight.refPx = 30;
}

TCustomTool::~TCustomTool() = default;

// An unchanged value keeps its old reference, so setting the same value does not rebase the span
// on the current zoom.
void TCustomTool::setSpan(Span &s, int v)
{
    if (s.px == v)
        return;
    s.px = v;
    // The set value is remembered with the zoom it was set at; SetScale always rescales from this
    // pair.
    s.refPx = v;
    s.refScale = FScale;
}

void TCustomTool::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    const QRect before = BoundsRect();
    setSpan(FLeft, ALeft);
    setSpan(FTop, ATop);
    setSpan(FWidth, AWidth);
    setSpan(FHeight, AHeight);
    // Resize runs only when the size changed, and it may enlarge the item to ToolMinSize; the
    // notification then compares the final rectangle, not the requested one.
    if (before.size() != QSize(AWidth, AHeight))
        Resize();
    if (BoundsRect() != before && onBoundsChanged)
        onBoundsChanged(this);
}

void TCustomTool::Resize()
{
    // Neither side ends up below ToolMinSize; setSpan also makes the clamped value the new
    // reference.
    if (FWidth.px < ToolMinSize)
        setSpan(FWidth, ToolMinSize);
    if (FHeight.px < ToolMinSize)
        setSpan(FHeight, ToolMinSize);
    if (OnReSize)
        OnReSize(this);
}

QRectF TCustomTool::DesignRect() const
{
    // Bounds at zoom 1: the position is offset by ToolBand and the size by ToolMinSize before
    // dividing, so only the content inside the band scales while the band and minimum size stay
    // fixed in pixels.
    return QRectF((FLeft.refPx + ToolBand) / FLeft.refScale - ToolBand,
                  (FTop.refPx + ToolBand) / FTop.refScale - ToolBand,
                  (FWidth.refPx - ToolMinSize) / FWidth.refScale + ToolMinSize,
                  (FHeight.refPx - ToolMinSize) / FHeight.refScale + ToolMinSize);
}

QRectF TCustomTool::PrintRectMm(double pixelsPerMmX, double pixelsPerMmY) const
{
    // Content rectangle in millimetres at zoom 1: band offset and minimum size removed, then
    // divided by pixels per millimetre along each axis.
    return QRectF((FLeft.refPx + ToolBand) / FLeft.refScale / pixelsPerMmX,
                  (FTop.refPx + ToolBand) / FTop.refScale / pixelsPerMmY,
                  (FWidth.refPx - ToolMinSize) / FWidth.refScale / pixelsPerMmX,
                  (FHeight.refPx - ToolMinSize) / FHeight.refScale / pixelsPerMmY);
}

void TCustomTool::SetPrintRectMm(const QRectF &mm, double pixelsPerMmX, double pixelsPerMmY)
{
    const double sx = pixelsPerMmX * FScale;
    const double sy = pixelsPerMmY * FScale;
    // The inverse of PrintRectMm at the current zoom, rounded half to even: x = 10 mm at 4 pixels
    // per mm and zoom 1 gives a left of 40 - ToolBand.
    SetBounds(int(roundHalfEven(mm.x() * sx - ToolBand)), int(roundHalfEven(mm.y() * sy - ToolBand)),
              int(roundHalfEven(mm.width() * sx + ToolMinSize)), int(roundHalfEven(mm.height() * sy + ToolMinSize)));
}

void TCustomTool::SetPenStyle(Qt::PenStyle v)
{
    FPen.setStyle(v);
    Repaint();
}

void TCustomTool::SetPenWidth(int v)
{
    // Negative widths are clamped to 0.
    FPen.setWidth(std::max(0, v));
    Repaint();
}

void TCustomTool::SetPenColor(TColor v)
{
    FPen.setColor(ColorToQColor(v));
    // The TColor is kept beside the Qt colour, because system colours and clNone cannot be
    // recovered from the QColor.
    FPenColor = v;
    Repaint();
}

void TCustomTool::SetBrushColor(TColor v)
{
    FBrush.setColor(ColorToQColor(v));
    FBrushColor = v;
    Repaint();
}
void TCustomTool::SetFont(const TFont &v) { StoreAndRepaint(FFont, v); }
void TCustomTool::SetShowBorder(bool v) { StoreAndRepaint(FShowBorder, v); }
void TCustomTool::SetTransparent(bool v) { StoreAndRepaint(FTransparent, v); }
void TCustomTool::SetWordWrap(bool v) { StoreAndRepaint(FWordWrap, v); }
void TCustomTool::SetAutoSpace(bool v) { StoreAndRepaint(FAutoSpace, v); }

void TCustomTool::SetAlignment(int v)
{
    // Values outside 0..8 are ignored, but the item still repaints.
    if (v >= 0 && v <= 8)
        FAlignment = v;
    Repaint();
}

void TCustomTool::SetCaption(const QString &v) { StoreAndRepaint(FCaption, v); }
void TCustomTool::SetSelected(TSelectState v) { StoreAndRepaint(FSelected, v); }
void TCustomTool::SetVisible(bool v) { StoreAndRepaint(FVisible, v); }

void TCustomTool::SetAngle(TRotation v)
{
    // An odd rotation is a quarter or three-quarter turn; crossing between odd and even swaps
    // width and height about the centre.
    const bool wasOdd = (int(FAngle) & 1) != 0;
    const bool isOdd = (int(v) & 1) != 0;
    if (wasOdd != isOdd) {
        const int W = Width();
        const int H = Height();
        // For a 121 by 30 item at (0, 0): left 60 - 15 = 45, top 15 - 60 = -45, size 30 by 121.
        SetBounds(Left() + W / 2 - H / 2, Top() + H / 2 - W / 2, H, W);
    }
    FAngle = v;
    Repaint();
}

void TCustomTool::SetScale(double v)
{
    if (v == 0)
        v = 1;
    const QRect before = BoundsRect();
    // Each bound is derived from the value it was last set to, never from
    // the truncated pixels of an intermediate zoom.
    auto place = [v](Span &s, int offset) {
        // Returning to the reference zoom gives back the exact set value; otherwise the value is
        // scaled from its reference, so repeated zooming never accumulates truncation.
        s.px = (v == s.refScale) ? s.refPx : itrunc((s.refPx + offset) / s.refScale * v) - offset;
    };
    // FScale is updated only after all four spans, so each span is rescaled from its own reference
    // zoom.
    place(FTop, ToolBand);
    place(FLeft, ToolBand);
    place(FWidth, -ToolMinSize);
    place(FHeight, -ToolMinSize);
    FScale = v;
    if (BoundsRect() != before && onBoundsChanged)
        onBoundsChanged(this);
    Repaint();
}

void TCustomTool::Assign(const TCustomTool *Dest)
{
    // A null Dest changes nothing; otherwise style, text, rotation, zoom and size are copied from
    // Dest into this item, while position, selection and the transparent and auto-space flags stay
    // as they were.
    if (!Dest)
        return;
    FPen = Dest->FPen;
    FBrush = Dest->FBrush;
    FPenColor = Dest->FPenColor;
    FBrushColor = Dest->FBrushColor;
    FFont = Dest->FFont;
    FShowBorder = Dest->FShowBorder;
    FItemVisible = Dest->FItemVisible;
    FWordWrap = Dest->FWordWrap;
    SetAlignment(Dest->FAlignment);
    FCaption = Dest->FCaption;
    // Angle before zoom before size: SetAngle may swap the bounds and SetScale rescales them, and
    // the final SetHeight and SetWidth then set Dest's pixel size.
    SetAngle(Dest->FAngle);
    SetScale(Dest->FScale);
    FOverPrint = Dest->FOverPrint;
    SetHeight(Dest->Height());
    SetWidth(Dest->Width());
    Repaint();
}

void TCustomTool::Repaint()
{
    if (onRepaint)
        onRepaint(this);
}

void TCustomTool::PaintBase(QPainter &Canvas)
{
    const int W = Width();
    const int H = Height();
    // The content area lies one pixel inside the frame drawn at the ToolBand inset; right and
    // bottom stop at W - ToolBand, excluded.
    FWorkRect = edges(ToolBand + 1, ToolBand + 1, W - ToolBand, H - ToolBand);
    // Horizontal pixels per millimetre of the painting device; the grid's column edges and column
    // dragging read it until the next paint.
    FMMpixel = PixelsPerMm(Canvas.device(), true);

    // The brush style is reset on every paint to follow FTransparent.
    FBrush.setStyle(FTransparent ? Qt::NoBrush : Qt::SolidPattern);
    Canvas.setPen(FPen);
    Canvas.setBrush(FBrush);
    if (!FTransparent)
        Canvas.fillRect(QRect(0, 0, W, H), FBrush);

    // A shown border uses the item pen scaled with the zoom; a hidden one still draws the dotted
    // guide.
    Canvas.setPen(FShowBorder ? scaledPen(FPen, FScale) : guidePen());
    const QPoint frame[5] = {{ToolBand, ToolBand},
                             {ToolBand, H - ToolBand},
                             {W - ToolBand, H - ToolBand},
                             {W - ToolBand, ToolBand},
                             {ToolBand, ToolBand}};
    Canvas.drawPolyline(frame, 5);

    if (FSelected != ssNone)
        drawHandles(Canvas, W, H);

    // Subclasses continue with the unscaled item pen and brush.
    Canvas.setPen(FPen);
    Canvas.setBrush(FBrush);
}

void TCustomTool::Paint(QPainter &Canvas)
{
    PaintBase(Canvas);
}

TOperateType TCustomTool::HandleArea(int X, int Y, Qt::CursorShape *cursor, bool sideMiddles) const
{
    const int W = Width();
    const int H = Height();
    struct Area {
        bool hit;
        TOperateType op;
        Qt::CursorShape cursor;
    };
    // Areas are tested in order and the first hit wins, so on small items the side middles take
    // precedence over the corners; corners are 12 pixels square, middles 12 wide and 7 deep, and
    // sideMiddles false drops the left and right middles.
    const Area areas[] = {
        {sideMiddles && X > W - 7 && H / 2 - 6 < Y && Y < H / 2 + 6, otRight, Qt::SizeHorCursor},
        {sideMiddles && X < 7 && H / 2 - 6 < Y && Y < H / 2 + 6, otLeft, Qt::SizeHorCursor},
        {W / 2 - 6 < X && X < W / 2 + 6 && Y > H - 7, otDown, Qt::SizeVerCursor},
        {Y < 7 && W / 2 - 6 < X && X < W / 2 + 6, otUp, Qt::SizeVerCursor},
        {X < 12 && Y < 12, otLeftUp, Qt::SizeFDiagCursor},
        {X > W - 12 && Y < 12, otRightUp, Qt::SizeBDiagCursor},
        {X > W - 12 && Y > H - 12, otRightDown, Qt::SizeFDiagCursor},
        {X < 12 && Y > H - 12, otLeftDown, Qt::SizeBDiagCursor},
    };
    for (const Area &a : areas) {
        if (a.hit) {
            if (cursor)
                *cursor = a.cursor;
            return a.op;
        }
    }
    return otNone;
}

bool TCustomTool::MouseDownStart(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
    // True means the press is handled: an unselected item does nothing more, a multi-selected one
    // starts a move, a selected one starts a resize when a handle is hit; false leaves the press
    // to the caller.
    switch (FSelected) {
    case ssNone:
        return true;
    case ssMultiSelected:
        // The designer moves all selected items together.
        FOperateType = otMove;
        SetCursor(Qt::SizeAllCursor);
        return true;
    case ssSelected:
        break;
    }
    Qt::CursorShape cursor = Qt::ArrowCursor;
    const TOperateType op = HandleArea(X, Y, &cursor);
    if (op == otNone)
        return false;
    FOperateType = op;
    SetCursor(cursor);
    return true;
}

void TCustomTool::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (MouseDownStart(Button, Shift, X, Y))
        return;
    // Only the interior beyond a 7-pixel margin starts a move, recording the grab point.
    if (7 < X && X < Width() - 7 && 7 < Y && Y < Height() - 7) {
        FOperateType = otMove;
        BeginMove = QPoint(X, Y);
        SetCursor(Qt::SizeAllCursor);
    } else {
        SetCursor(Qt::ArrowCursor);
    }
}

void TCustomTool::OperateTo(int X, int Y)
{
    // X and Y are item-local; dragging the right or bottom side sets the size to the pointer
    // position, at least ToolMinSize.
    auto right = [&] { SetWidth(std::max(X, ToolMinSize)); };
    auto down = [&] { SetHeight(std::max(Y, ToolMinSize)); };
    auto leftSide = [&] {
        const int W = Width();
        // The left edge follows the pointer while the right edge stays: width 100 with X 30 gives
        // left + 30 and width 70; when the rest would not exceed ToolMinSize, the item is pinned
        // at the minimum with its right edge fixed.
        if (W - X > ToolMinSize)
            SetBounds(Left() + X, Top(), W - X, Height());
        else
            SetBounds(Left() + W - ToolMinSize, Top(), ToolMinSize, Height());
    };
    auto upSide = [&] {
        const int H = Height();
        if (H - Y > ToolMinSize)
            SetBounds(Left(), Top() + Y, Width(), H - Y);
        else
            SetBounds(Left(), Top() + H - ToolMinSize, Width(), ToolMinSize);
    };
    switch (FOperateType) {
    case otRight:
        right();
        break;
    case otLeft:
        leftSide();
        break;
    case otDown:
        down();
        break;
    case otUp:
        upSide();
        break;
    case otLeftUp:
        // Corner drags apply the horizontal and then the vertical side, as two SetBounds calls.
        leftSide();
        upSide();
        break;
    case otRightUp:
        right();
        upSide();
        break;
    case otRightDown:
        right();
        down();
        break;
    case otLeftDown:
        leftSide();
        down();
        break;
    case otMove:
        // Moves keep the grab point under the pointer; as X is local to the already moved item,
        // each step moves by the distance from the grab point.
        SetBounds(Left() + X - BeginMove.x(), Top() + Y - BeginMove.y(), Width(), Height());
        break;
    case otNone:
    case otColSize:
        break;
    }
}

void TCustomTool::MouseMove(Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
    // A cleared FEnableMouse swallows a single move: the operation is dropped and mouse handling
    // is switched back on.
    if (!FEnableMouse) {
        FOperateType = otNone;
        FEnableMouse = true;
        return;
    }
    switch (FSelected) {
    case ssNone:
        SetCursor(Qt::ArrowCursor);
        return;
    case ssMultiSelected:
        SetCursor(Qt::SizeAllCursor);
        return;
    case ssSelected:
        break;
    }
    if (FOperateType == otNone) {
        Qt::CursorShape cursor = Qt::ArrowCursor;
        // Hovering only sets the cursor: handle cursor, the move cursor inside the 7-pixel margin,
        // else the arrow.
        if (HandleArea(X, Y, &cursor) == otNone)
            cursor = (7 < X && X < Width() - 7 && 7 < Y && Y < Height() - 7) ? Qt::SizeAllCursor : Qt::ArrowCursor;
        SetCursor(cursor);
        return;
    }
    OperateTo(X, Y);
}

void TCustomTool::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
    // Any button release ends the current operation.
    FOperateType = otNone;
}

void TCustomTool::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TCustomTool::MouseEnter()
{
    // FFlag is cleared both on enter and on leave.
    FFlag = false;
    Repaint();
}

void TCustomTool::MouseLeave()
{
    FFlag = false;
    Repaint();
}

// ---------------------------------------------------------------------------
// Text items

TptCustomText::TptCustomText(TToolType type) : TCustomTool(type) {}

void TptCustomText::SetTextSource(TTextSource v) { StoreAndRepaint(FTextSource, v); }

TptText::TptText() : TptCustomText(ttText) {}

void TptText::Paint(QPainter &Canvas)
{
    PaintBase(Canvas);
    if (!FTransparent) {
        const int pw = FPen.width();
        // Refills the content inside the frame, inset by the pen width, with the brush colour as a
        // solid fill.
        Canvas.fillRect(edges(ToolBand + 1 + pw, ToolBand + 1 + pw, Width() - ToolBand, Height() - ToolBand),
                        solid(FBrush));
    }
    DrawToolText(Canvas, FWorkRect, FFont, FCaption, FAutoSpace, FAngle, FScale, FWordWrap, FAlignment);
}

// ---------------------------------------------------------------------------
// Grid items

TptGrid::TptGrid()
    : TCustomTool(ttGrid),
      FHeadFont(QStringLiteral("宋体"), 9, clBlack, GB2312_CHARSET),
      FSumText(QStringLiteral("本页小计")),
      FTotalText(QStringLiteral("合计"))
{
    // A new grid is 280 by 200 pixels with its border shown and five columns.
    SetBounds(Left(), Top(), 280, 200);
    FShowBorder = true;
    SetColCount(5);
}

TptGrid::~TptGrid()
{
    // The grid owns its column objects.
    for (TptGridColumn *c : FColumns)
        delete c;
}

void TptGrid::SetColCount(int v)
{
    v = std::max(v, 0);
    if (v == FColCount)
        return;
    // Shrinking deletes trailing columns, growing appends default ones; an unchanged count returns
    // without repainting.
    while (int(FColumns.size()) > v) {
        delete FColumns.back();
        FColumns.pop_back();
    }
    while (int(FColumns.size()) < v)
        FColumns.push_back(new TptGridColumn);
    FColCount = v;
    Repaint();
}

TptGridColumn *TptGrid::GetColumn(int index) const
{
    // Bounds are checked against FColCount.
    if (index < 0 || index >= FColCount)
        throw std::out_of_range(kIndexError);
    return FColumns[std::size_t(index)];
}

void TptGrid::Paint(QPainter &Canvas)
{
    PaintBase(Canvas);
    const int W = Width();
    const int H = Height();
    const int left = ToolBand + 1, top = ToolBand + 1, right = W - ToolBand, bottom = H - ToolBand;

    Canvas.setPen(scaledPen(FPen, FScale));
    if (!FTransparent) {
        const int pw = Canvas.pen().width();
        Canvas.fillRect(edges(left + pw, top + pw, right, bottom), solid(FBrush));
    }
    // Rotated grids show only background and frame, with no head line or columns.
    if (FAngle != rNone)
        return;

    // With rows and a head, the head line lies at head height in millimetres times FMMpixel plus
    // ToolBand: 8 mm at 3.78 gives 30 + ToolBand; otherwise the headers use the whole height.
    const int y = (FRowCount != 0 && FShowHead) ? itrunc(FGridHeadHeight * FMMpixel) + ToolBand : bottom;
    if (!FShowBorder)
        Canvas.setPen(guidePen());
    const int pw = Canvas.pen().width();
    Canvas.drawLine(left, y, right, y);

    double total = 0;
    for (const TptGridColumn *c : FColumns)
        total += c->Width();
    int x = left;
    // Each column's right edge is the previous one plus its millimetre width in pixels; the last
    // column always ends at the right edge, so any remainder lands there.
    for (int j = 0; j < FColCount; ++j) {
        const TptGridColumn *col = FColumns[std::size_t(j)];
        int c;
        if (j == FColCount - 1)
            c = right;
        else if (total == 0)
            c = 0;
        else
            c = x + itrunc(col->Width() * FMMpixel);
        DrawToolText(Canvas, edges(x + pw, top + pw, c, y), FHeadFont, col->Caption(), FAutoSpace, FAngle, FScale,
                     FWordWrap, col->HeadAlign());
        Canvas.drawLine(c, top, c, bottom);
        x = c;
    }
}

int TptGrid::ColumnBorderAt(int X) const
{
    // Column borders are accumulated from 6 pixels with FMMpixel of the latest paint; a hit lies
    // within 2 pixels on either side, and the first match wins.
    double x = 6.0;
    for (int j = 0; j < FColCount; ++j) {
        x += FColumns[std::size_t(j)]->Width() * FMMpixel;
        if (x - 2 < X && X < x + 2)
            return j;
    }
    return -1;
}

void TptGrid::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // Only the left button is handled; handles come first, then a column border, then a move.
    if (Button != Qt::LeftButton)
        return;
    if (MouseDownStart(Button, Shift, X, Y))
        return;
    const int col = ColumnBorderAt(X);
    if (col >= 0) {
        FOperateType = otColSize;
        SetCursor(Qt::SplitHCursor);
        BeginMoveColIndex = col;
        // The start width is kept in pixels; BeginMove is recorded for both a column drag and a
        // move.
        BeginMoveColWidth = FColumns[std::size_t(col)]->Width() * FMMpixel;
    } else {
        FOperateType = otMove;
        SetCursor(Qt::SizeAllCursor);
    }
    BeginMove = QPoint(X, Y);
}

void TptGrid::MouseMove(Qt::KeyboardModifiers Shift, int X, int Y)
{
    // Unselected items, other operations and a disabled mouse use the base handling.
    if (FSelected != ssSelected || (FOperateType != otNone && FOperateType != otColSize) || !FEnableMouse) {
        TCustomTool::MouseMove(Shift, X, Y);
        return;
    }
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
    if (FOperateType == otColSize) {
        // New width is start width plus pointer travel: 60 pixels grabbed at X 100 and now at X
        // 130 gives 90 pixels, 23.8 mm at 3.78 pixels per mm.
        const double w = X + BeginMoveColWidth - BeginMove.x();
        // Only positive widths are stored, and only for a valid column with a known pixel scale.
        if (w > 0 && FMMpixel > 0 && BeginMoveColIndex >= 0 && BeginMoveColIndex < FColCount) {
            FColumns[std::size_t(BeginMoveColIndex)]->SetWidth(w / FMMpixel);
            Repaint();
        }
        return;
    }
    // Hover: no left-right cursor at the side middles of a grid.
    Qt::CursorShape cursor = Qt::SizeAllCursor;
    if (HandleArea(X, Y, &cursor, false) == otNone)
        cursor = ColumnBorderAt(X) >= 0 ? Qt::SplitHCursor : Qt::SizeAllCursor;
    SetCursor(cursor);
}

void TptGrid::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // A release of any other button leaves the operation running.
    if (Button != Qt::LeftButton)
        return;
    TCustomTool::MouseUp(Button, Shift, X, Y);
}

// ---------------------------------------------------------------------------
// Shape items

TptShape::TptShape() : TCustomTool(ttShape) {}

void TptShape::SetShapeType(TShapeType v) { StoreAndRepaint(FShapeType, v); }

void TptShape::Paint(QPainter &Canvas)
{
    PaintBase(Canvas);
    Canvas.setPen(scaledPen(FPen, FScale));
    // Transparent shapes are drawn as outlines only.
    Canvas.setBrush(FTransparent ? QBrush(Qt::NoBrush) : solid(FBrush));
    const QRect &r = FWorkRect;
    // The right and bottom edges of the content rectangle are excluded.
    const int l = r.left(), t = r.top(), rr = r.left() + r.width() - 1, b = r.top() + r.height() - 1;
    switch (FShapeType) {
    case stEllipse:
        Canvas.drawEllipse(QRect(l, t, rr - l, b - t));
        break;
    case stRectangle:
        Canvas.drawRect(QRect(l, t, rr - l, b - t));
        break;
    case stLine:
        // A line is the main diagonal of the content area; at a quarter or three-quarter turn it
        // is the other diagonal.
        if (FAngle == r090 || FAngle == r270)
            Canvas.drawLine(rr, t, l, b);
        else
            Canvas.drawLine(l, t, rr, b);
        break;
    }
}

// ---------------------------------------------------------------------------
// Barcode items

TptBarCode::TptBarCode() : TptCustomText(ttBarCode)
{
    // A new barcode item is 240 by 120 pixels.
    SetBounds(Left(), Top(), 240, 120);
}

void TptBarCode::SetBarType(int v)
{
    // Values outside 0..22 are ignored, but the item still repaints.
    if (v >= 0 && v <= 22)
        FBarType = v;
    Repaint();
}

void TptBarCode::SetBarCheck(bool v) { StoreAndRepaint(FBarCheck, v); }
void TptBarCode::SetBarHeight(int v) { StoreAndRepaint(FBarHeight, v); }
void TptBarCode::SetBarWidth(int v) { StoreAndRepaint(FBarWidth, v); }
void TptBarCode::SetLineColor(TColor v) { StoreAndRepaint(FLineColor, v); }
void TptBarCode::SetShowText(bool v) { StoreAndRepaint(FShowText, v); }
void TptBarCode::SetModul(int v) { StoreAndRepaint(FModul, v); }
void TptBarCode::SetZoom(double v) { StoreAndRepaint(FZoom, v); }
void TptBarCode::SetShowTextPosition(int v) { StoreAndRepaint(FShowTextPosition, v); }

BarcodeLook TptBarCode::PageLook() const
{
    BarcodeLook look;
    look.font = FFont.toQFont();
    // The picture's own pixels are those of the screen the control draws on.
    look.font.setPixelSize(std::max(1, FontPixelHeight(FFont, 96.0)));
    look.textColor = FFont.qcolor();
    look.lineColor = ColorToQColor(FLineColor);
    look.barType = FBarType;
    look.showText = FShowText;
    look.checksum = FBarCheck;
    look.modul = FModul;
    // A text position of 0..3 sets the page rotation; any other value leaves the item's own
    // rotation.
    look.rotation = (FShowTextPosition >= 0 && FShowTextPosition <= 3) ? FShowTextPosition : int(FAngle);
    look.transparent = FTransparent;
    return look;
}

BarcodeLook TptBarCode::DesignLook() const
{
    BarcodeLook look = PageLook();
    // In the designer the item's rotation is always used, and the background takes the brush
    // colour.
    look.rotation = int(FAngle);
    look.color = FBrush.color();
    return look;
}

void TptBarCode::Paint(QPainter &Canvas)
{
    PaintBase(Canvas);
    if (!FTransparent)
        Canvas.fillRect(FWorkRect, solid(FBrush));
    const BarcodeDrawResult drawn = DrawBarcode(Canvas, FWorkRect, DesignLook(), FCaption);
    if (!drawn.refusal.isEmpty()) {
        // Nothing prints: the designer says why in the item.
        Canvas.save();
        // save and restore keep this pen from reaching later drawing.
        Canvas.setPen(ColorToQColor(FLineColor));
        Canvas.drawText(FWorkRect, Qt::AlignCenter | Qt::TextWordWrap, drawn.refusal);
        Canvas.restore();
    }
}

// ---------------------------------------------------------------------------
// Image items

TptImage::TptImage() : TCustomTool(ttImage)
{
    // A new image item is 121 pixels square.
    SetBounds(Left(), Top(), 121, 121);
}

void TptImage::SetPicDataSource(int v)
{
    FPicDataSource = v;
    QByteArray bytes;
    // Source 0 loads the picture from FPicFile; when reading or decoding fails, the previous
    // picture stays, and the item repaints either way.
    if (v == 0 && ReadPictureFile(FPicFile, bytes)) {
        QImage img;
        if (img.loadFromData(bytes)) {
            FPicture = img;
            FPictureJpeg.clear();
        }
    }
    Repaint();
}

void TptImage::SetPicture(const QImage &v)
{
    FPicture = v;
    // Stored JPEG bytes are dropped so they never pair with a different picture.
    FPictureJpeg.clear();
    Repaint();
}

void TptImage::SetPictureJpeg(const QByteArray &jpeg, const QImage &decoded)
{
    FPicture = decoded;
    // The original JPEG bytes are kept beside their decoded image.
    FPictureJpeg = jpeg;
    Repaint();
}

void TptImage::Rotate(QImage &bitmap)
{
    if (bitmap.isNull())
        return;
    // A quarter turn of whole pixels: new (x, y) = old (W - 1 - y, x).
    bitmap = bitmap.transformed(QTransform().rotate(-90));
}

QImage TptImage::PreparedPicture(const QImage &picture, int angle, bool transparent)
{
    // Conversion drops any alpha; turns is normalised to 0..3, so an angle of -1 gives 3 quarter
    // turns.
    QImage bmp = picture.convertToFormat(QImage::Format_RGB888);
    const int turns = ((angle % 4) + 4) % 4;
    for (int k = 0; k < turns; ++k)
        Rotate(bmp);
    if (transparent && !bmp.isNull()) {
        // The bottom-left pixel is the key: every pixel of the same RGB becomes fully transparent,
        // including matching pixels inside the picture.
        const QRgb key = bmp.pixel(0, bmp.height() - 1);
        QImage masked = bmp.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < masked.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(masked.scanLine(y));
            for (int x = 0; x < masked.width(); ++x)
                if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                    line[x] = 0;
        }
        bmp = masked;
    }
    return bmp;
}

void TptImage::Paint(QPainter &Canvas)
{
    PaintBase(Canvas);
    if (FPicture.isNull())
        return;
    // The prepared picture is rebuilt on every paint and stretched to the content area.
    Canvas.drawImage(FWorkRect, PreparedPicture(FPicture, int(FAngle), FTransparent));
}
