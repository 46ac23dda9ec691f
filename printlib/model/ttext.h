#pragma once

// The layout model: the scene (paper, label sheet, items, selection, view
// zoom and rotation), the items and their ordered list, and how each item
// kind draws itself in the designer. Plain objects, no widgets: a designer
// widget forwards mouse events to the items, repaints them when asked and
// hands them a QPainter translated to the item's top-left corner.

#include "barcodedraw.h"
#include "pubUnit.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

// Quarter turn of an item or of the view, counter-clockwise.
enum TRotation { rNone = 0, r090 = 1, r180 = 2, r270 = 3 };

// Item kind; also the "v_itemtype" of layout documents.
enum TToolType { ttNone = 0, ttText = 1, ttGrid = 2, ttShape = 3, ttBarCode = 4, ttImage = 5 };

enum TSelectState { ssNone = 0, ssSelected = 1, ssMultiSelected = 2 };

// Mouse operation under way on an item.
enum TOperateType {
    otNone = 0,
    otRight = 1,
    otLeft = 2,
    otDown = 3,
    otUp = 4,
    otLeftUp = 5,
    otRightUp = 6,
    otRightDown = 7,
    otLeftDown = 8,
    otMove = 9,
    otColSize = 10,
};

// Where a text or barcode item's value comes from.
enum TTextSource { tsConst = 0, tsData = 1, tsSum = 2, tsCondition = 3, tsDateTime = 4 };

enum TShapeType { stLine = 0, stEllipse = 1, stRectangle = 2 };

class TprintScene;
class TCustomTool;

using TSceneChangeEvent = std::function<void(TprintScene *Sender)>;
using TSceneRotateChangeEvent = std::function<void(TprintScene *Sender, int Num)>;
using TNotifyEvent = std::function<void(TCustomTool *Sender)>;
using TMouseEvent =
    std::function<void(TCustomTool *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TCustomTool *Sender, Qt::KeyboardModifiers Shift, int X, int Y)>;

// Width of the handle band around an item's printed box, in pixels.
constexpr int ToolBand = 7;
// Smallest width and height of an item: the band alone.
constexpr int ToolMinSize = 2 * ToolBand;

// ---------------------------------------------------------------------------
// Ordered list of items. It never owns them: clearing it frees nothing.

class TptToolList {
public:
    int Count() const { return int(FList.size()); }
    // New slots are empty (null).
    void SetCount(int n);
    std::vector<TCustomTool *> &List() { return FList; }
    const std::vector<TCustomTool *> &List() const { return FList; }

    // Throws std::out_of_range("下标越界!") outside 0..Count-1.
    TCustomTool *GetItem(int index) const;
    // Appends; returns Count - 1.
    int Add(TCustomTool *Item);
    // Removes the first occurrence; an item not in the list is ignored.
    void Remove(TCustomTool *Item);
    // The last item; null when empty.
    TCustomTool *Last() const;
    void Clear() { FList.clear(); }

    auto begin() const { return FList.begin(); }
    auto end() const { return FList.end(); }

private:
    std::vector<TCustomTool *> FList;
};

// ---------------------------------------------------------------------------
// One layout in memory. Lengths are millimetres.

class TprintScene {
public:
    TprintScene(const QString &AModuleName, double AWidth, double AHeight);
    ~TprintScene();
    TprintScene(const TprintScene &) = delete;
    TprintScene &operator=(const TprintScene &) = delete;

    // Back to the empty A4 portrait page; clipboard, view scale and view
    // rotation stay. The way name becomes "新建方案" without an event.
    void NewScene();
    // Empties the selection and frees every item of the tool list; the page
    // stays.
    void FreeItems();

    TRotation ViewRotate() const { return FViewRotate; }
    // Fires OnChangeRotate with the quarter turns (new - old) mod 4 when the
    // value changes.
    void SetViewRotate(TRotation value);
    double ViewScale() const { return FViewScale; }
    // Rescales every item, then fires OnChangeScale (also when unchanged).
    // 0 is taken as 1, as the items take it.
    void SetViewScale(double value);
    const QString &WayName() const { return FWayName; }
    void SetWayName(const QString &value);
    const QString &DefaultPrint() const { return FDefaultPrint; }
    void SetDefaultPrint(const QString &value);

    // The scene owns the items of the tool list and of the clipboard list;
    // the selection list holds items of the tool list.
    TptToolList *ToolList() { return &FToolList; }
    TptToolList *SelectList() { return &FSelectList; }
    TptToolList *ClipboardList() { return &FClipboardList; }
    const TptToolList *ToolList() const { return &FToolList; }
    const TptToolList *SelectList() const { return &FSelectList; }
    const TptToolList *ClipboardList() const { return &FClipboardList; }

    const QString &ModuleName() const { return FModuleName; }
    void SetModuleName(const QString &v) { FModuleName = v; }
    int Times() const { return FTimes; }
    void SetTimes(int v) { FTimes = v; }
    // 0 portrait, 1 landscape.
    int Orientation() const { return FOrientation; }
    void SetOrientation(int v) { FOrientation = v; }
    double Width() const { return FWidth; }
    void SetWidth(double v) { FWidth = v; }
    double Height() const { return FHeight; }
    void SetHeight(double v) { FHeight = v; }
    double LeftMargin() const { return FLeftMargin; }
    void SetLeftMargin(double v) { FLeftMargin = v; }
    double RightMargin() const { return FRightMargin; }
    void SetRightMargin(double v) { FRightMargin = v; }
    double TopMargin() const { return FTopMargin; }
    void SetTopMargin(double v) { FTopMargin = v; }
    double BottomMargin() const { return FBottomMargin; }
    void SetBottomMargin(double v) { FBottomMargin = v; }
    bool IsDefaultWay() const { return FIsDefaultWay; }
    void SetIsDefaultWay(bool v) { FIsDefaultWay = v; }
    double LbWidth() const { return FLbWidth; }
    void SetLbWidth(double v) { FLbWidth = v; }
    double LbHeight() const { return FLbHeight; }
    void SetLbHeight(double v) { FLbHeight = v; }
    // Horizontal gap between labels of a row.
    double LbLandscape() const { return FLbLandscape; }
    void SetLbLandscape(double v) { FLbLandscape = v; }
    // Vertical gap between labels of a column.
    double Lbportrait() const { return FLbportrait; }
    void SetLbportrait(double v) { FLbportrait = v; }
    int LbRowCount() const { return FLbRowCount; }
    void SetLbRowCount(int v) { FLbRowCount = v; }
    int LbColCount() const { return FLbColCount; }
    void SetLbColCount(int v) { FLbColCount = v; }

    // Top-left corner of the label in row `row` and column `col` (from 0) on
    // the paper, mm.
    QPointF LabelOrigin(int row, int col) const;
    // Size in pixels of the designer's panel for one label at the view
    // scale; landscape shows the label turned.
    QSize LabelPanelSize(double pixelsPerMmX, double pixelsPerMmY) const;

    TSceneRotateChangeEvent OnChangeRotate;
    TSceneChangeEvent OnChangeScale;
    TSceneChangeEvent OnChangeWayName;
    TSceneChangeEvent OnChangeDefaultPrint;

private:
    void freeItems();

    TRotation FViewRotate = rNone;
    double FViewScale = 1.0;
    TptToolList FToolList;
    TptToolList FSelectList;
    TptToolList FClipboardList;
    QString FModuleName;
    QString FWayName;
    QString FDefaultPrint;
    int FTimes = 0;
    int FOrientation = 0;
    double FWidth = 0;
    double FHeight = 0;
    double FLeftMargin = 0;
    double FRightMargin = 0;
    double FTopMargin = 0;
    double FBottomMargin = 0;
    bool FIsDefaultWay = false;
    double FLbWidth = 0;
    double FLbHeight = 0;
    double FLbLandscape = 0;
    double FLbportrait = 0;
    int FLbRowCount = 1;
    int FLbColCount = 1;
};

// ---------------------------------------------------------------------------
// The common base of every layout item.
//
// Bounds (Left, Top, Width, Height) are pixels on the designer's page panel
// at the item's Scale: the printed box grown by a 7-pixel band on every
// side. Each coordinate remembers the value it was last set to and the scale
// it was set at; the pixels at any other scale are derived from that, so
// zooming away and back returns every item exactly to where it was.

class TCustomTool {
public:
    TCustomTool();
    virtual ~TCustomTool();
    TCustomTool(const TCustomTool &) = delete;
    TCustomTool &operator=(const TCustomTool &) = delete;

    TToolType ToolType() const { return FToolType; }

    // --- bounds, pixels at the current Scale
    int Left() const { return FLeft.px; }
    int Top() const { return FTop.px; }
    int Width() const { return FWidth.px; }
    int Height() const { return FHeight.px; }
    QRect BoundsRect() const { return QRect(Left(), Top(), Width(), Height()); }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    // A width or height below 14 becomes 14 (Resize).
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    // The bounds at scale 1 in design pixels, derived without rounding.
    QRectF DesignRect() const;
    // The printed box (bounds less the band) in mm at scale 1.
    QRectF PrintRectMm(double pixelsPerMmX, double pixelsPerMmY) const;
    // Places the printed box given in mm at the current scale, as layout
    // documents are read: Left = round(x * ppmX * Scale - 7),
    // Width = round(w * ppmX * Scale + 14), likewise vertically (round =
    // halves to even).
    void SetPrintRectMm(const QRectF &mm, double pixelsPerMmX, double pixelsPerMmY);

    // --- properties
    // Pen and brush as drawn. Their colours follow the colour values below,
    // which are the only way to change them: a system colour or clNone stays
    // that value through every edit.
    const QPen &Pen() const { return FPen; }
    const QBrush &Brush() const { return FBrush; }
    void SetPenStyle(Qt::PenStyle v);
    // Pixels; negative widths are taken as 0.
    void SetPenWidth(int v);
    TColor PenColor() const { return FPenColor; }
    void SetPenColor(TColor v);
    TColor BrushColor() const { return FBrushColor; }
    void SetBrushColor(TColor v);
    const TFont &Font() const { return FFont; }
    void SetFont(const TFont &v);
    bool ShowBorder() const { return FShowBorder; }
    void SetShowBorder(bool v);
    bool ItemVisible() const { return FItemVisible; }
    void SetItemVisible(bool v) { FItemVisible = v; }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v);
    bool AutoSpace() const { return FAutoSpace; }
    void SetAutoSpace(bool v);
    int Alignment() const { return FAlignment; }
    // Keeps values 0..8, ignores others; repaints either way.
    void SetAlignment(int v);
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &v);
    TRotation Angle() const { return FAngle; }
    // Turning between an even and an odd rotation turns the bounds about
    // their centre first.
    void SetAngle(TRotation v);
    double Scale() const { return FScale; }
    // 0 is taken as 1. Moves and resizes the bounds for the new scale.
    void SetScale(double v);
    bool OverPrint() const { return FOverPrint; }
    void SetOverPrint(bool v) { FOverPrint = v; }
    TSelectState Selected() const { return FSelected; }
    void SetSelected(TSelectState v);
    int Order() const { return FOrder; }
    void SetOrder(int v) { FOrder = v; }
    bool EnableMouse() const { return FEnableMouse; }
    void SetEnableMouse(bool v) { FEnableMouse = v; }
    double MMpixel() const { return FMMpixel; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    TOperateType OperateType() const { return FOperateType; }
    QPoint BeginMovePoint() const { return BeginMove; }
    // The content rectangle of the last paint, item pixels.
    QRect WorkRect() const { return FWorkRect; }
    // The cursor the designer shows over the item, set by the mouse handling.
    Qt::CursorShape Cursor() const { return FCursor; }

    // Copies pen, brush, font, border, visible flag, word wrap, alignment,
    // caption, angle, scale, over-print, then
    // height and width from Dest. Nothing for a null Dest.
    virtual void Assign(const TCustomTool *Dest);

    // Draws the item at its current bounds; the painter's origin is the
    // item's top-left corner.
    virtual void Paint(QPainter &Canvas);

    // Mouse handling, item pixels. Each fires its event first.
    virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // Fires OnDblClick.
    void DblClick();
    void MouseEnter();
    void MouseLeave();

    // Asks the designer to repaint the item (onRepaint).
    void Repaint();

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnReSize;
    // Called for every repaint request and every change of the bounds, so
    // that the designer's widget follows the item.
    TNotifyEvent onRepaint;
    TNotifyEvent onBoundsChanged;

protected:
    explicit TCustomTool(TToolType type);

    // A width or height below 14 is set to 14; then OnReSize fires.
    virtual void Resize();
    // The operation and cursor of the handle areas 1..8 under (X, Y);
    // otNone when none matches. Without sideMiddles areas 1 and 2 are left out.
    TOperateType HandleArea(int X, int Y, Qt::CursorShape *cursor, bool sideMiddles = true) const;
    // The start of every item's mouse-down: the OnMouseDown event, then the
    // selection step (nothing for ssNone, a move for ssMultiSelected), then the
    // grab handles of the one selected item. True when that settled the press;
    // false when the caller goes on with the press inside the item.
    bool MouseDownStart(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // What most property setters do: store, then ask for a repaint.
    template <typename T>
    void StoreAndRepaint(T &field, const T &value)
    {
        field = value;
        Repaint();
    }
    // Resizes or moves for the operation under way (ssSelected).
    void OperateTo(int X, int Y);
    void SetCursor(Qt::CursorShape c) { FCursor = c; }
    // The frame and handles of every kind; leaves the item's pen and brush
    // on the canvas.
    void PaintBase(QPainter &Canvas);

    TOperateType FOperateType = otNone;
    QPoint BeginMove;
    QPen FPen;
    QBrush FBrush;
    TColor FPenColor = clBlack;
    TColor FBrushColor = clWhite;
    TFont FFont;
    QRect FWorkRect;
    bool FShowBorder = false;
    bool FItemVisible = true;
    bool FTransparent = true;
    bool FWordWrap = false;
    bool FAutoSpace = false;
    int FAlignment = 1;
    QString FCaption;
    TRotation FAngle = rNone;
    double FScale = 1.0;
    bool FOverPrint = false;
    TSelectState FSelected = ssNone;
    TToolType FToolType = ttNone;
    int FOrder = 0;
    bool FEnableMouse = true;
    double FMMpixel = 0;
    bool FFlag = false;

private:
    // One bound: its pixels at the current scale, and the pixels and scale
    // it was last set at.
    struct Span {
        int px = 0;
        int refPx = 0;
        double refScale = 1.0;
    };
    void setSpan(Span &s, int v);

    Span FLeft, FTop, FWidth, FHeight;
    bool FVisible = true;
    Qt::CursorShape FCursor = Qt::ArrowCursor;
};

// ---------------------------------------------------------------------------
// Text and barcode items: where the value comes from.

class TptCustomText : public TCustomTool {
public:
    TTextSource TextSource() const { return FTextSource; }
    void SetTextSource(TTextSource v);
    const QString &Grid() const { return FGrid; }
    void SetGrid(const QString &v) { FGrid = v; }
    const QString &Field() const { return FField; }
    void SetField(const QString &v) { FField = v; }
    int SumType() const { return FSumType; }
    void SetSumType(int v) { FSumType = v; }
    int PageRows() const { return FPageRows; }
    void SetPageRows(int v) { FPageRows = v; }
    const QString &Condition() const { return FCondition; }
    void SetCondition(const QString &v) { FCondition = v; }
    const QString &DateFormat() const { return FDateFormat; }
    void SetDateFormat(const QString &v) { FDateFormat = v; }
    int DisplayMode() const { return FDisplayMode; }
    void SetDisplayMode(int v) { FDisplayMode = v; }

protected:
    explicit TptCustomText(TToolType type);

    TTextSource FTextSource = tsConst;
    QString FGrid;
    QString FField;
    int FSumType = 0;
    int FPageRows = 0;
    QString FCondition;
    QString FDateFormat;
    int FDisplayMode = 0;
};

class TptText : public TptCustomText {
public:
    TptText();
    void Paint(QPainter &Canvas) override;
};

// ---------------------------------------------------------------------------

class TptGridColumn {
public:
    const QString &Field() const { return FField; }
    void SetField(const QString &v) { FField = v; }
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &v) { FCaption = v; }
    // mm
    double Width() const { return FWidth; }
    void SetWidth(double v) { FWidth = v; }
    int HeadAlign() const { return FHeadAlign; }
    void SetHeadAlign(int v) { FHeadAlign = v; }
    int DataAlign() const { return FDataAlign; }
    void SetDataAlign(int v) { FDataAlign = v; }
    // -1 prints the cell text unchanged.
    int Precision() const { return FPrecision; }
    void SetPrecision(int v) { FPrecision = v; }
    bool Sum() const { return FSum; }
    void SetSum(bool v) { FSum = v; }
    bool AutoSpace() const { return FAutoSpace; }
    void SetAutoSpace(bool v) { FAutoSpace = v; }

private:
    QString FField;
    QString FCaption;
    double FWidth = 10;
    int FHeadAlign = 4;
    int FDataAlign = 1;
    int FPrecision = -1;
    bool FSum = false;
    bool FAutoSpace = false;
};

class TptGrid : public TCustomTool {
public:
    TptGrid();
    ~TptGrid() override;

    int RowCount() const { return FRowCount; }
    void SetRowCount(int v) { FRowCount = v; }
    int ColCount() const { return FColCount; }
    // Frees the columns from the new count on, or appends default columns;
    // existing columns keep their settings. Negative counts are taken as 0.
    void SetColCount(int v);
    const QString &Grid() const { return FGrid; }
    void SetGrid(const QString &v) { FGrid = v; }
    bool ShowHead() const { return FShowHead; }
    void SetShowHead(bool v) { FShowHead = v; }
    const TFont &HeadFont() const { return FHeadFont; }
    void SetHeadFont(const TFont &v) { FHeadFont = v; }
    bool Fullnull() const { return FFullnull; }
    void SetFullnull(bool v) { FFullnull = v; }
    bool ShowSum() const { return FShowSum; }
    void SetShowSum(bool v) { FShowSum = v; }
    const QString &SumText() const { return FSumText; }
    void SetSumText(const QString &v) { FSumText = v; }
    bool ShowTotal() const { return FShowTotal; }
    void SetShowTotal(bool v) { FShowTotal = v; }
    const QString &TotalText() const { return FTotalText; }
    void SetTotalText(const QString &v) { FTotalText = v; }
    int SumCol() const { return FSumCol; }
    void SetSumCol(int v) { FSumCol = v; }
    int GridHeadRow() const { return FGridHeadRow; }
    void SetGridHeadRow(int v) { FGridHeadRow = v; }
    // mm
    double GridHeadHeight() const { return FGridHeadHeight; }
    void SetGridHeadHeight(double v) { FGridHeadHeight = v; }
    double pixel() const { return Fpixel; }
    void Setpixel(double v) { Fpixel = v; }

    // Throws std::out_of_range("下标越界!") outside 0..ColCount-1.
    TptGridColumn *GetColumn(int index) const;

    void Paint(QPainter &Canvas) override;
    // Only the left button reaches the grid: other buttons do nothing.
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;

    int BeginMoveColIndex = 0;
    double BeginMoveColWidth = 0;

private:
    // The column whose right border lies within 2 pixels of X; -1 for none.
    int ColumnBorderAt(int X) const;

    int FRowCount = 10;
    int FColCount = 0;
    QString FGrid;
    bool FShowHead = true;
    TFont FHeadFont;
    bool FFullnull = false;
    bool FShowSum = false;
    QString FSumText;
    bool FShowTotal = false;
    QString FTotalText;
    int FSumCol = 1;
    int FGridHeadRow = 0;
    double FGridHeadHeight = 0;
    double Fpixel = 0;
    std::vector<TptGridColumn *> FColumns;
};

// ---------------------------------------------------------------------------

class TptShape : public TCustomTool {
public:
    TptShape();
    TShapeType ShapeType() const { return FShapeType; }
    void SetShapeType(TShapeType v);
    void Paint(QPainter &Canvas) override;

private:
    TShapeType FShapeType = stLine;
};

// ---------------------------------------------------------------------------

class TptBarCode : public TptCustomText {
public:
    TptBarCode();

    // Symbology number 0..22; other values are ignored.
    int BarType() const { return FBarType; }
    void SetBarType(int v);
    bool BarCheck() const { return FBarCheck; }
    void SetBarCheck(bool v);
    int BarHeight() const { return FBarHeight; }
    void SetBarHeight(int v);
    int BarWidth() const { return FBarWidth; }
    void SetBarWidth(int v);
    TColor LineColor() const { return FLineColor; }
    void SetLineColor(TColor v);
    bool ShowText() const { return FShowText; }
    void SetShowText(bool v);
    int Modul() const { return FModul; }
    void SetModul(int v);
    double Zoom() const { return FZoom; }
    void SetZoom(double v);
    int ShowTextPosition() const { return FShowTextPosition; }
    void SetShowTextPosition(int v);

    // The barcode as the page rendering draws it: the item's font, line
    // colour, bar type, text flag, check flag, Modul and transparency; the
    // turn is ShowTextPosition when it is 0..3, else Angle; white background.
    BarcodeLook PageLook() const;
    // The designer's: the turn is Angle and the background the brush colour.
    BarcodeLook DesignLook() const;

    // Frame and background, then the symbol of the caption over the content.
    void Paint(QPainter &Canvas) override;

private:
    int FBarType = 0;
    bool FBarCheck = false;
    int FBarHeight = 0;
    int FBarWidth = 0;
    TColor FLineColor = clBlack;
    bool FShowText = true;
    int FModul = 1;
    double FZoom = 0;
    int FShowTextPosition = 0;
};

// ---------------------------------------------------------------------------

class TptImage : public TCustomTool {
public:
    TptImage();

    // 0 picture file, 1 picture from a database, 2 database holds the path,
    // 3 local picture path. Setting 0 loads PicFile when it exists.
    int PicDataSource() const { return FPicDataSource; }
    void SetPicDataSource(int v);
    // 0 own size shrunk to fit, 1 scaled to the frame, 2 own size.
    int PicShowType() const { return FPicShowType; }
    void SetPicShowType(int v) { FPicShowType = v; }
    const QString &PicFile() const { return FPicFile; }
    void SetPicFile(const QString &v) { FPicFile = v; }
    const QImage &Picture() const { return FPicture; }
    // Any other picture than the one of SetPictureJpeg forgets that data.
    void SetPicture(const QImage &v);
    // The JPEG data the picture was decoded from, which saving writes back
    // unchanged; empty for a picture set by SetPicture.
    const QByteArray &PictureJpeg() const { return FPictureJpeg; }
    void SetPictureJpeg(const QByteArray &jpeg, const QImage &decoded);
    const QString &Grid() const { return FGrid; }
    void SetGrid(const QString &v) { FGrid = v; }
    const QString &Field() const { return FField; }
    void SetField(const QString &v) { FField = v; }
    const QString &PicTable() const { return FPicTable; }
    void SetPicTable(const QString &v) { FPicTable = v; }
    const QString &KeyField() const { return FKeyField; }
    void SetKeyField(const QString &v) { FKeyField = v; }
    const QString &PicField() const { return FPicField; }
    void SetPicField(const QString &v) { FPicField = v; }
    const QString &PicCondition() const { return FPicCondition; }
    void SetPicCondition(const QString &v) { FPicCondition = v; }

    // A W x H bitmap becomes H x W, turned a quarter counter-clockwise: the
    // new pixel (x, y) is the old (W - 1 - y, x).
    static void Rotate(QImage &bitmap);
    // The picture as drawn: 24-bit, turned `angle` quarter turns, and with
    // `transparent` the colour of its bottom-left pixel left out.
    static QImage PreparedPicture(const QImage &picture, int angle, bool transparent);

    void Paint(QPainter &Canvas) override;

private:
    int FPicDataSource = 0;
    int FPicShowType = 0;
    QString FPicFile;
    QImage FPicture;
    QByteArray FPictureJpeg;
    QString FGrid;
    QString FField;
    QString FPicTable;
    QString FKeyField;
    QString FPicField;
    QString FPicCondition;
};

// ---------------------------------------------------------------------------
// Text placement shared by the designer's items and the page rendering.

// Where a text of r x h pixels starts in a p x q rectangle, from the
// rectangle's top-left corner: the text's own top-left in its turned frame.
// (0, 0) for an alignment outside 0..8 or an angle outside 0..3.
QPoint ToolTextOffset(int alignment, int angle, int p, int q, int r, int h);
// Characters of a text as the eye counts them (grapheme clusters).
int ToolTextCharacterCount(const QString &text);
// Extra space between characters for auto space: (p - r) div (n - 1), or
// p - r for a one-character text.
int ToolTextExtraSpace(const QString &text, int p, int r);
// Pixel height of a font's point size on a device of `dpiY` dots per inch,
// rounded as MulDiv rounds (halves away from zero).
int FontPixelHeight(const TFont &font, double dpiY);

// Font height in pixels on a target of `targetPixelsPerMmY` at `scale` for a
// font measured in design pixels of `designPixelsPerMmY`: trunc(design
// height / design ppm * target ppm * scale).
int TargetFontHeight(const TFont &font, double designPixelsPerMmY, double targetPixelsPerMmY, double scale);

struct TextPlacement {
    bool autoSpace = false;
    TRotation angle = rNone;
    bool wordWrap = false;
    int alignment = 0;
    bool clip = true;  // one-line texts clipped to the rectangle
    bool mark = false; // "¤" alone draws a crossed circle
};

// The one text placement of the designer and the page rendering: the text's
// offset by alignment and angle from its measured size in a font of
// `pixelHeight` pixels, and word wrap (alignment 0, unturned, wrap set:
// wrapped and always clipped). With auto space a text of two or more
// characters is spread over the rectangle's length along its baseline, each
// character placed in device pixels, the first at the start of that length
// and the last ending at its end; the alignment then only places it across
// the baseline, and it is not wrapped.
// With `mark`, the text "¤" alone draws a crossed circle, clipped to the
// rectangle.
void DrawPlacedText(QPainter &Canvas, const QRect &rect, const TFont &font, int pixelHeight, const QString &text,
                    const TextPlacement &place);

// A font made ready for one device: the painter's font at a pixel height,
// its metrics there and its colour. Pages that draw many texts in a few
// fonts prepare each once.
struct PreparedFont {
    PreparedFont(const TFont &font, int pixelHeight, QPaintDevice *device);
    QFont font;
    QFontMetrics metrics;
    QColor color;
};

// DrawPlacedText in a prepared font onto a painter that already has that
// font and a pen of its colour.
void DrawPreparedText(QPainter &Canvas, const QRect &rect, const PreparedFont &font, const QString &text,
                      const TextPlacement &place);

// Draws `text` into `rect` by one of nine alignments and four rotations; the
// font's height is multiplied by `scale` (Trunc). Alignment 0 at rNone with
// word wrap wraps inside the rectangle; everything else is one line clipped
// to the rectangle.
void DrawToolText(QPainter &Canvas, const QRect &rect, const TFont &font, const QString &text, bool autoSpace,
                  TRotation angle, double scale, bool wordWrap, int alignment);
