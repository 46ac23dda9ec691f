/*
 * Builds and runs the layout designer window: a tool bar, a side panel of insertion tools and
 * editing buttons, and a grey scrolled canvas that holds two rulers and the white page panel. Each
 * scene item gets a ToolControl child of the page panel, and the FControls map links the two.
 * Mouse events from the panel and the controls go to the design:: rule functions. Those functions
 * share the scene FCurView, the band corners iRX0..iRY1 with ClientSelected, the armed FToolType
 * and FGroupMove. The constructor must build the widgets before RefreshPageView creates the scene
 * and LoadLayout places the controls. Every button and mouse handler runs inside guarded, so a
 * thrown error becomes a message box.
 */
#include "DesignMain.h"

#include "PageSet.h"
#include "ToolProperty.h"
#include "dialogs.h"
#include "modalrun.h"
#include "paging.h"
#include "preview.h"
#include "pubUnit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Where the page panel sits on the grey canvas, beside the rulers.
constexpr int kPageLeft = 32;
constexpr int kPageTop = 34;
// The horizontal ruler box is kRulerHeight tall at x = kPageLeft, and the vertical one is
// kRulerWidth wide at y = kPageTop, so each lines up with one edge of the page panel.
constexpr int kRulerHeight = 28;
constexpr int kRulerWidth = 25;

// Runs a handler at the window's event boundary: an error is shown in a box
// with its text and the window stays open.
template <typename F>
void guarded(QWidget *window, F &&f)
{
    // Only LayoutDocumentError and std::exception are caught; anything else still leaves the
    // handler.
    try {
        f();
    } catch (const LayoutDocumentError &e) {
        // Caught before std::exception, so the error's own message() text is shown.
        vemo::dialogs().message(window, e.message(), QStringLiteral("提示"));
    } catch (const std::exception &e) {
        vemo::dialogs().message(window, QString::fromUtf8(e.what()), QStringLiteral("提示"));
    }
}

// The white page panel: hands its mouse to the designer.
class PagePanel : public QWidget {
public:
    // Panel coordinates reach the designer unchanged; the page panel's own offset on the canvas
    // plays no part.
    PagePanel(TFrmDesignMain *designer, QWidget *parent) : QWidget(parent), FDesigner(designer)
    {
        // Auto-filled with a white Window colour, so the page shows white on the grey canvas.
        setAutoFillBackground(true);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        // Press and release pass the single button that changed; move passes the mask of every
        // button held.
        guarded(window(), [&] { FDesigner->PanPrintMouseDown(e->button(), e->modifiers(), e->position().toPoint()); });
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        guarded(window(), [&] { FDesigner->PanPrintMouseMove(e->buttons(), e->modifiers(), e->position().toPoint()); });
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        guarded(window(), [&] { FDesigner->PanPrintMouseUp(e->button(), e->modifiers(), e->position().toPoint()); });
    }

private:
    TFrmDesignMain *FDesigner;
};

// The rubber band over the page panel: a dotted frame that lets the mouse
// through to the panel and the items below it.
class BandOverlay : public QWidget {
public:
    explicit BandOverlay(QWidget *parent) : QWidget(parent)
    {
        // The mouse passes through to the panel and the item controls under the band, so a drag
        // keeps reaching PagePanel while the band shows.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }
    void setBand(const QRect &band)
    {
        FBand = band;
        // Refitted to the panel on every call, so the overlay still covers the panel after
        // RefreshPageView resizes it.
        setGeometry(parentWidget()->rect());
        // A null rect hides the overlay; updateBand sends one when no band is being drawn.
        setVisible(!band.isNull());
        // Raised on each call, so it stays above the item controls that are created after it.
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QPen pen(Qt::black, 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Shrunk by one pixel so the 1-pixel pen stays inside the band: a 10×10 band at (0,0) is
        // drawn from (0,0) to (9,9).
        p.drawRect(FBand.adjusted(0, 0, -1, -1));
    }

private:
    QRect FBand;
};

// A ruler's paint box.
class RulerBox : public QWidget {
public:
    RulerBox(bool horizontal, TFrmDesignMain *designer, QWidget *parent)
        : QWidget(parent), FHorizontal(horizontal), FDesigner(designer)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // One class serves both rulers; the flag picks which designer paint method draws it.
        FHorizontal ? FDesigner->PbxHorizontalPaint(p) : FDesigner->PbxVerticalPaint(p);
    }

private:
    bool FHorizontal;
    TFrmDesignMain *FDesigner;
};

// Pictures of the editing buttons, drawn: the reference line in red, the
// items as grey boxes, arrows for the size commands.
QIcon commandIcon(const QString &kind)
{
    // Each icon is a 24×24 transparent pixmap, which matches the icon size buildWindow sets on the
    // command buttons.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QColor box(110, 110, 110);
    const QPen red(QColor(200, 0, 0), 2);
    auto boxes = [&](std::initializer_list<QRect> rects) {
        for (const QRect &r : rects)
            p.fillRect(r, box);
    };
    auto arrow = [&](QPoint a, QPoint b) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(a, b);
        // d is the unit direction and n its perpendicular; the max(1.0, …) keeps a zero-length
        // arrow from dividing by zero. For a=(12,12), b=(22,12): d=(1,0), n=(0,1), and the head
        // lines run from (22,12) to (17,16) and (17,8).
        const QPointF d = QPointF(b - a) / std::max(1.0, QLineF(a, b).length());
        const QPointF n(-d.y(), d.x());
        p.drawLine(QPointF(b), QPointF(b) - d * 5 + n * 4);
        p.drawLine(QPointF(b), QPointF(b) - d * 5 - n * 4);
    };
    // A kind with no branch yields a blank, transparent icon.
    if (kind == u"left") {
        boxes({QRect(4, 5, 16, 5), QRect(4, 14, 10, 5)});
        p.setPen(red);
        p.drawLine(3, 2, 3, 22);
    } else if (kind == u"right") {
        boxes({QRect(4, 5, 16, 5), QRect(10, 14, 10, 5)});
        p.setPen(red);
        p.drawLine(21, 2, 21, 22);
    } else if (kind == u"top") {
        boxes({QRect(5, 4, 5, 16), QRect(14, 4, 5, 10)});
        p.setPen(red);
        p.drawLine(2, 3, 22, 3);
    } else if (kind == u"bottom") {
        boxes({QRect(5, 4, 5, 16), QRect(14, 10, 5, 10)});
        p.setPen(red);
        p.drawLine(2, 21, 22, 21);
    } else if (kind == u"wider") {
        arrow({12, 12}, {22, 12});
        arrow({12, 12}, {2, 12});
    } else if (kind == u"narrower") {
        arrow({1, 12}, {10, 12});
        arrow({23, 12}, {14, 12});
    } else if (kind == u"taller") {
        arrow({12, 12}, {12, 22});
        arrow({12, 12}, {12, 2});
    } else if (kind == u"shorter") {
        arrow({12, 1}, {12, 10});
        arrow({12, 23}, {12, 14});
    } else if (kind == u"spaceH") {
        boxes({QRect(2, 6, 4, 12), QRect(10, 6, 4, 12), QRect(18, 6, 4, 12)});
    } else if (kind == u"spaceV") {
        boxes({QRect(6, 2, 12, 4), QRect(6, 10, 12, 4), QRect(6, 18, 12, 4)});
    }
    return QIcon(pm);
}

} // namespace

// ---------------------------------------------------------------------------
// ToolControl

ToolControl::ToolControl(TFrmDesignMain *designer, TCustomTool *item, QWidget *parent)
    : QWidget(parent), FDesigner(designer), FItem(item)
{
    // Mouse tracking delivers moves with no button held, so the item sees hovering and the cursor
    // can follow it.
    setMouseTracking(true);
    setGeometry(item->BoundsRect());
    setVisible(item->Visible());
    // The item's onRepaint and onBoundsChanged hooks are replaced with ones bound to this control,
    // so changes in the model drive the control's visibility, repaint and geometry.
    item->onRepaint = [this](TCustomTool *) {
        setVisible(FItem->Visible());
        update();
    };
    item->onBoundsChanged = [this](TCustomTool *) { setGeometry(FItem->BoundsRect()); };
}

void ToolControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The item paints itself with a painter in control coordinates, which start at the item's
    // bounds.
    FItem->Paint(p);
}

void ToolControl::followCursor()
{
    // Called after every press, move and release, so the cursor shown is the one the item reports
    // after handling the event.
    setCursor(FItem->Cursor());
}

void ToolControl::mousePressEvent(QMouseEvent *e)
{
    guarded(window(), [&] {
        const QPoint pos = e->position().toPoint();
        // Positions are local to the control, not to the page panel.
        FItem->MouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
        followCursor();
    });
}

void ToolControl::mouseMoveEvent(QMouseEvent *e)
{
    guarded(window(), [&] {
        const QPoint pos = e->position().toPoint();
        FItem->MouseMove(e->modifiers(), pos.x(), pos.y());
        // Reported after the item has handled the move, so the group-move rules in FGroupMove see
        // the item's new state.
        FDesigner->ItemMouseMoved(FItem);
        followCursor();
    });
}

void ToolControl::mouseReleaseEvent(QMouseEvent *e)
{
    guarded(window(), [&] {
        const QPoint pos = e->position().toPoint();
        FItem->MouseUp(e->button(), e->modifiers(), pos.x(), pos.y());
        followCursor();
    });
}

void ToolControl::mouseDoubleClickEvent(QMouseEvent *e)
{
    // Only a left double-click reaches the item; through ItemDblClick it opens the property
    // dialog.
    if (e->button() != Qt::LeftButton)
        return;
    guarded(window(), [&] { FItem->DblClick(); });
}

void ToolControl::enterEvent(QEnterEvent *)
{
    FItem->MouseEnter();
}

void ToolControl::leaveEvent(QEvent *)
{
    FItem->MouseLeave();
}

// ---------------------------------------------------------------------------
// TFrmDesignMain

TFrmDesignMain::TFrmDesignMain(const QString &moduleName, const QString &layoutText, QWidget *parent)
    : QDialog(parent), FModuleName(moduleName), FLayoutText(layoutText)
{
    // Must come first: RefreshPageView and LoadLayout below use PanPrint, FBand and the rulers.
    buildWindow();
    // Application-wide, so the designer sees key presses of its child widgets before they do; the
    // destructor removes it.
    qApp->installEventFilter(this);
    bool failed = false;
    // On a parse error FDocument stays empty, so LoadLayout reads nothing and the new blank scene
    // is kept.
    try {
        FDocument = ParseLayoutText(layoutText);
    } catch (const LayoutDocumentError &e) {
        vemo::dialogs().message(this, e.message(), QStringLiteral("提示"));
        failed = true;
    }
    setWindowTitle(moduleName);
    // Creates the scene before LoadLayout, which dereferences FCurView.
    RefreshPageView();
    FIsDefaultWay = true;
    // After a failed parse or read, the scene as loaded is kept as a document; DoPrint refuses to
    // print while the scene still matches it.
    if (!LoadLayout(moduleName, QString()) || failed)
        FFailedLoad = sceneDocument();
}

QByteArray TFrmDesignMain::sceneDocument() const
{
    try {
        // The same call and arguments as BtnSaveClick, so the result matches what a save would
        // write.
        return WriteLayoutDocument(*FCurView, FCurView->ModuleName(), QStringLiteral("模板"), Metrics());
    } catch (const LayoutDocumentError &) {
        // Only LayoutDocumentError is turned into an empty result; other errors pass to the
        // caller.
        return QByteArray(); // a picture that does not convert: not the scene of the load
    }
}

TFrmDesignMain::~TFrmDesignMain()
{
    // Removed first, so no key reaches the window while it is being torn down.
    qApp->removeEventFilter(this);
    if (FCurView) {
        // The callback captures this and calls RefreshPageView, so it is cleared before the
        // window's members go.
        FCurView->OnChangeScale = nullptr;
        // A null item removes every control and passes null to design::deleteItem.
        DeleteItem(nullptr);
        // Clipboard items are deleted here, then the list is emptied so it holds no dangling
        // pointers.
        for (TCustomTool *t : *FCurView->ClipboardList())
            delete t;
        FCurView->ClipboardList()->Clear();
    }
    // The scene is freed before ClearGridRecs and the parsed document.
    FCurView.reset();
    ClearGridRecs();
    FDocument.reset();
}

void TFrmDesignMain::buildWindow()
{
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(15);
    setFont(f);
    resize(1126, 757);
    setSizeGripEnabled(true);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The button text defaults to the hint. NoFocus keeps focus where it was when a button is
    // clicked.
    auto button = [](const QString &hint, QWidget *parent, const QString &text = QString()) {
        auto *b = new QToolButton(parent);
        b->setToolTip(hint);
        b->setText(text.isEmpty() ? hint : text);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };

    // Tool bar.
    auto *toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    auto *bar = new QHBoxLayout(toolBar);
    bar->setContentsMargins(4, 2, 4, 2);
    BtnSave = button(QStringLiteral("保存"), toolBar);
    BtnPageSetup = button(QStringLiteral("页面设置"), toolBar);
    BtnPrint = button(QStringLiteral("打印"), toolBar);
    BtnPreview = button(QStringLiteral("预览"), toolBar);
    BtnZoomIn = button(QStringLiteral("放大"), toolBar);
    BtnZoomOut = button(QStringLiteral("缩小"), toolBar);
    BtnToFront = button(QStringLiteral("移到上一层"), toolBar);
    BtnToBack = button(QStringLiteral("移到下一层"), toolBar);
    for (QToolButton *b : {BtnSave, BtnPageSetup, BtnPrint, BtnPreview, BtnZoomIn, BtnZoomOut, BtnToFront, BtnToBack})
        bar->addWidget(b);
    bar->addStretch(1);
    root->addWidget(toolBar);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    root->addLayout(body, 1);

    // Left: insertion tools above the editing buttons.
    auto *sidePanel = new QWidget(this);
    sidePanel->setObjectName(QStringLiteral("sidePanel"));
    sidePanel->setFixedWidth(71);
    auto *left = new QVBoxLayout(sidePanel);
    left->setContentsMargins(2, 4, 2, 4);
    auto *toolPanel = new QWidget(sidePanel);
    toolPanel->setObjectName(QStringLiteral("toolPanel"));
    auto *tools = new QVBoxLayout(toolPanel);
    tools->setContentsMargins(0, 0, 0, 0);
    BtnNone = button(QStringLiteral("选中"), toolPanel);
    BtnAddText = button(QStringLiteral("插入文字"), toolPanel, QStringLiteral("文字"));
    BtnAddGrid = button(QStringLiteral("插入表格"), toolPanel, QStringLiteral("表格"));
    BtnAddPic = button(QStringLiteral("插入图片"), toolPanel, QStringLiteral("图片"));
    BtnAddShape = button(QStringLiteral("插入条码"), toolPanel, QStringLiteral("条码"));
    // A QButtonGroup is exclusive by default, so checking one tool button unchecks the others;
    // ArmTool relies on this.
    auto *toolGroup = new QButtonGroup(this);
    for (QToolButton *b : {BtnNone, BtnAddText, BtnAddGrid, BtnAddPic, BtnAddShape}) {
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        toolGroup->addButton(b);
        tools->addWidget(b);
    }
    BtnNone->setChecked(true);
    left->addWidget(toolPanel);

    auto *commandPanel = new QWidget(sidePanel);
    commandPanel->setObjectName(QStringLiteral("commandPanel"));
    auto *edits = new QGridLayout(commandPanel);
    edits->setContentsMargins(0, 8, 0, 0);
    // The member is held by reference, so the loop below assigns the designer's own button
    // pointers.
    struct Command {
        QToolButton *&button;
        const char *hint;
        const char *icon;
    };
    const Command commands[] = {
        {BtnLeft, "左对齐", "left"},          {BtnRight, "右对齐", "right"},
        {BtnTop, "上对齐", "top"},            {BtnBotton, "下对齐", "bottom"},
        {BtnWider, "增加宽度", "wider"},      {BtnNarrower, "减小宽度", "narrower"},
        {BtnTaller, "增加高度", "taller"},    {BtnShorter, "减小高度", "shorter"},
        {BtnSpaceH, "水平等间距", "spaceH"}, {BtnSpaceV, "垂直等间距", "spaceV"},
    };
    int index = 0;
    for (const Command &c : commands) {
        c.button = button(QString::fromUtf8(c.hint), commandPanel);
        c.button->setIcon(commandIcon(QString::fromLatin1(c.icon)));
        c.button->setIconSize(QSize(24, 24));
        c.button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Two columns: index 5 (BtnNarrower) goes to row 2, column 1.
        edits->addWidget(c.button, index / 2, index % 2);
        ++index;
    }
    left->addWidget(commandPanel);
    left->addStretch(1);
    body->addWidget(sidePanel);

    // The page: canvas in a grey scroll box, rulers, page panel.
    auto *PanMain = new QWidget(this);
    auto *mainLayout = new QVBoxLayout(PanMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    ScrollBox = new QScrollArea(PanMain);
    // Not resizable, so the canvas keeps the size RefreshPageView gives it and the scroll bars
    // follow it.
    ScrollBox->setWidgetResizable(false);
    // Created without a parent; setWidget below hands it to the scroll area.
    FCanvas = new QWidget;
    FCanvas->setAutoFillBackground(true);
    QPalette grey = FCanvas->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    FCanvas->setPalette(grey);
    // The two ruler strips are created before the ruler boxes and the page panel, so those later
    // siblings stack above them.
    FRulerTop = new QWidget(FCanvas);
    FRulerLeft = new QWidget(FCanvas);
    PbxHorizontal = new RulerBox(true, this, FCanvas);
    PbxVertical = new RulerBox(false, this, FCanvas);
    PanPrint = new PagePanel(this, FCanvas);
    PanPrint->move(kPageLeft, kPageTop);
    PbxHorizontal->move(kPageLeft, 0);
    PbxVertical->move(0, kPageTop);
    // A child of the page panel, so band coordinates are panel coordinates, the same ones
    // PanPrintMouseDown stores.
    FBand = new BandOverlay(PanPrint);
    ScrollBox->setWidget(FCanvas);
    ScrollBox->viewport()->setAutoFillBackground(true);
    ScrollBox->viewport()->setPalette(grey);
    mainLayout->addWidget(ScrollBox, 1);
    auto *bottomStrip = new QWidget(PanMain);
    bottomStrip->setObjectName(QStringLiteral("bottomStrip"));
    bottomStrip->setFixedHeight(16);
    bottomStrip->setAutoFillBackground(true);
    bottomStrip->setPalette(grey);
    mainLayout->addWidget(bottomStrip);
    body->addWidget(PanMain, 1);

    // Popup menu.
    PmView = new QMenu(this);
    // Preview and the insert entries click the buttons, so they run the same guarded handlers and
    // check the tool buttons too.
    PmView->addAction(QStringLiteral("打印预览"), this, [this] { BtnPreview->click(); });
    PmView->addAction(QStringLiteral("保存当前模板"), this, [this] { BtnSaveClick(); });
    PmView->addSeparator();
    PmView->addAction(QStringLiteral("页面设置..."), this, [this] { NpageSetupClick(); });
    PmView->addSeparator();
    PmView->addAction(QStringLiteral("插入文字"), this, [this] { BtnAddText->click(); });
    PmView->addAction(QStringLiteral("插入表格"), this, [this] { BtnAddGrid->click(); });
    PmView->addAction(QStringLiteral("插入图片"), this, [this] { BtnAddPic->click(); });
    PmView->addAction(QStringLiteral("插入条码"), this, [this] { BtnAddShape->click(); });
    PmView->addSeparator();

    auto on = [this](QToolButton *b, auto handler) {
        // Each click runs inside guarded, so an error in a handler becomes a message box.
        connect(b, &QToolButton::clicked, this, [this, handler] { guarded(this, [&] { handler(); }); });
    };
    on(BtnNone, [this] { BtnNoneClick(); });
    on(BtnAddText, [this] { ArmTool(ttText); });
    on(BtnAddGrid, [this] { ArmTool(ttGrid); });
    on(BtnAddPic, [this] { ArmTool(ttImage); });
    on(BtnAddShape, [this] { ArmTool(ttBarCode); });
    on(BtnSave, [this] { BtnSaveClick(); });
    on(BtnPageSetup, [this] { NpageSetupClick(); });
    // The print button passes SelectWay false and ShowDialog true.
    on(BtnPrint, [this] { DoPrint(false, true); });
    on(BtnPreview, [this] { DoPreview(); });
    on(BtnZoomIn, [this] { BtnZoomInClick(); });
    on(BtnZoomOut, [this] { BtnZoomOutClick(); });
    on(BtnToFront, [this] { BtnToFrontClick(); });
    on(BtnToBack, [this] { BtnToBackClick(); });
    on(BtnLeft, [this] { RunCommand(design::alignLeft); });
    on(BtnRight, [this] { RunCommand(design::alignRight); });
    on(BtnTop, [this] { RunCommand(design::alignTop); });
    on(BtnBotton, [this] { RunCommand(design::alignBottom); });
    on(BtnWider, [this] { RunCommand(design::increaseWidth); });
    on(BtnNarrower, [this] { RunCommand(design::decreaseWidth); });
    on(BtnTaller, [this] { RunCommand(design::increaseHeight); });
    on(BtnShorter, [this] { RunCommand(design::decreaseHeight); });
    on(BtnSpaceH, [this] { RunCommand(design::spaceHorizontally); });
    on(BtnSpaceV, [this] { RunCommand(design::spaceVertically); });
}

void TFrmDesignMain::RefreshPageView()
{
    // Re-read on every call, so the rulers, the panel and Metrics() follow the screen the window
    // is on.
    PixelPerMmX = PixelsPerMm(this, true);
    PixelPerMmY = PixelsPerMm(this, false);
    // Only the first call creates the scene, with the fixed size 210, 297 and NewScene; later
    // calls only re-lay it out.
    if (!FCurView) {
        FCurView = std::make_unique<TprintScene>(FModuleName, 210, 297);
        // Each change of scale comes back here, so zoom commands resize the panel and rulers
        // without any call from the designer.
        FCurView->OnChangeScale = [this](TprintScene *) { RefreshPageView(); };
        FCurView->NewScene();
    }
    // Only orientations 0 and 1 resize the panel; any other value keeps the previous size.
    if (FCurView->Orientation() == 0 || FCurView->Orientation() == 1)
        PanPrint->resize(FCurView->LabelPanelSize(PixelPerMmX, PixelPerMmY));
    PbxHorizontal->resize(PanPrint->width(), kRulerHeight);
    PbxVertical->resize(kRulerWidth, PanPrint->height());
    // The panel plus margins: an 800×1100 panel gives a canvas of 32+800+32 = 864 by 34+1100+32 =
    // 1166.
    const QSize canvas(kPageLeft + PanPrint->width() + kPageLeft, kPageTop + PanPrint->height() + kPageLeft);
    FCanvas->resize(canvas);
    FRulerTop->setGeometry(0, 0, canvas.width(), kRulerHeight);
    FRulerLeft->setGeometry(0, kRulerHeight, kRulerWidth, canvas.height() - kRulerHeight);
    PbxHorizontal->update();
    PbxVertical->update();
    // The caption reads as the module name, then the way name in "-[…]".
    setWindowTitle(FModuleName + QStringLiteral("-[") + FCurView->WayName() + QStringLiteral("]"));
}

bool TFrmDesignMain::LoadLayout(const QString &moduleName, const QString &wayName)
{
    // Every control is dropped first; a successful read refills the scene, and the loop below
    // makes new controls.
    DeleteItem(nullptr);
    bool read = true;
    // With no parsed document the scene is left as it is, but it is still marked as the default
    // way and gets its controls.
    if (FDocument) {
        try {
            ReadLayoutDocument(*FDocument, *FCurView, moduleName, wayName, Metrics());
        } catch (const LayoutDocumentError &e) {
            vemo::dialogs().message(this, e.message(), QStringLiteral("提示"));
            read = false;
        }
    }
    FCurView->SetIsDefaultWay(true);
    FIsDefaultWay = true;
    // Controls are created in tool-list order, so later items stack above earlier ones.
    for (TCustomTool *t : *FCurView->ToolList())
        PlaceItem(t);
    RefreshPageView();
    return read;
}

void TFrmDesignMain::PlaceItem(TCustomTool *item)
{
    // The item's mouse and double-click hooks go to the designer; positions are dropped because
    // the rules do not use them.
    item->OnMouseDown = [this](TCustomTool *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int, int) {
        ItemMouseDown(sender, button, shift);
    };
    item->OnMouseUp = [this](TCustomTool *sender, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
        ItemMouseUp(sender, button);
    };
    item->OnDblClick = [this](TCustomTool *sender) { ItemDblClick(sender); };
    auto *control = new ToolControl(this, item, PanPrint);
    // Keyed by item, so ControlOf, DeleteItem and Restack find an item's control.
    FControls.insert(item, control);
    // Keeps the band above the control just added.
    FBand->raise();
}

void TFrmDesignMain::DeleteItem(TCustomTool *item)
{
    // With no scene there is nothing to delete.
    if (!FCurView)
        return;
    if (!item) {
        for (ToolControl *c : std::as_const(FControls))
            delete c;
        FControls.clear();
    } else if (ToolControl *c = FControls.take(item)) {
        delete c;
    }
    design::deleteItem(*FCurView, item);
}

void TFrmDesignMain::Restack()
{
    // Raising in list order leaves the last item on top; items with no control are skipped.
    for (TCustomTool *t : *FCurView->ToolList())
        if (ToolControl *c = FControls.value(t))
            c->raise();
    FBand->raise();
}

int TFrmDesignMain::runDialog(QDialog &dialog)
{
    return vemo::runModal(&dialog);
}

// --- tools and insertion

void TFrmDesignMain::ArmTool(TToolType type)
{
    FToolType = type;
    // A pointing-hand cursor on the panel shows that the next band drawn will insert an item.
    PanPrint->setCursor(type == ttNone ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QToolButton *checked = BtnNone;
    switch (type) {
    case ttText:
        checked = BtnAddText;
        break;
    case ttGrid:
        checked = BtnAddGrid;
        break;
    case ttImage:
        checked = BtnAddPic;
        break;
    case ttBarCode:
        checked = BtnAddShape;
        break;
    default:
        break;
    }
    // Any type without a case checks BtnNone; the exclusive group unchecks the rest.
    checked->setChecked(true);
}

void TFrmDesignMain::BtnNoneClick()
{
    ArmTool(ttNone);
}

void TFrmDesignMain::InsertPendingItem(QRect band)
{
    // The rules decide what to create from the armed tool and the band; a null item means nothing
    // is inserted.
    const design::Insertion ins = design::insertPendingItem(*FCurView, FToolType, band, PixelPerMmX);
    if (!ins.item)
        return;
    PlaceItem(ins.item);
    // A tool inserts only once, then the designer returns to selection.
    ArmTool(ttNone);
    // BtnSxClick opens the dialog only when exactly one item is selected, and shows a message
    // otherwise.
    if (ins.openDialog)
        BtnSxClick();
}

void TFrmDesignMain::updateBand()
{
    // The cast holds because buildWindow creates FBand as a BandOverlay.
    auto *band = static_cast<BandOverlay *>(FBand);
    // A null rect hides the overlay when no band is being drawn.
    band->setBand(ClientSelected ? design::bandRect({iRX0, iRY0}, {iRX1, iRY1}) : QRect());
}

void TFrmDesignMain::PanPrintMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos)
{
    // A click without Shift clears the selection, whatever the button; Shift-left keeps it and
    // adds to it.
    const bool shiftLeft = design::isShiftLeft(button, shift);
    if (!shiftLeft)
        design::deselectItem(*FCurView, nullptr);
    if (shiftLeft || design::isPlainLeft(button, shift)) {
        // Both corners start at the press point, so the band begins empty and grows with the move
        // events.
        ClientSelected = true;
        iRX0 = iRX1 = pos.x();
        iRY0 = iRY1 = pos.y();
        updateBand();
    }
}

void TFrmDesignMain::PanPrintMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, QPoint pos)
{
    // Only exactly the left button held draws; a second button held at the same time stops the
    // band.
    if (!ClientSelected || buttons != Qt::LeftButton)
        return;
    // The modifiers held now must still be plain or Shift, checked as if for a left press.
    if (!design::isPlainLeft(Qt::LeftButton, shift) && !design::isShiftLeft(Qt::LeftButton, shift))
        return;
    iRX1 = pos.x();
    iRY1 = pos.y();
    updateBand();
}

void TFrmDesignMain::PanPrintMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, QPoint pos)
{
    // Read before it is cleared, because the insert below depends on a band having been drawn.
    const bool banded = ClientSelected;
    if (ClientSelected) {
        ClientSelected = false;
        updateBand();
        // The corners are rewritten from the normalised band as left, top, left+width and
        // top+height, so the insertion rect below has the band's geometry.
        const QRect band = design::bandRect({iRX0, iRY0}, {iRX1, iRY1});
        iRX0 = band.left();
        iRY0 = band.top();
        iRX1 = band.left() + band.width();
        iRY1 = band.top() + band.height();
        // Selects by band only when no tool is armed; with an armed tool the band instead sets the
        // new item's bounds.
        if (FToolType == ttNone)
            design::bandSelect(*FCurView, band);
    }
    // Only the release of the left press that drew this band inserts.
    if (button == Qt::LeftButton && banded)
        InsertPendingItem(QRect(iRX0, iRY0, iRX1 - iRX0, iRY1 - iRY0));
    // The menu opens at the release point, mapped from panel to screen coordinates.
    if (button == Qt::RightButton)
        PmView->popup(PanPrint->mapToGlobal(pos));
}

// --- item events

void TFrmDesignMain::ItemMouseDown(TCustomTool *item, Qt::MouseButton button, Qt::KeyboardModifiers shift)
{
    // FGroupMove carries state from the press through the moves to the release of the same drag.
    design::itemMouseDown(*FCurView, FGroupMove, item, button, shift);
}

void TFrmDesignMain::ItemMouseMoved(TCustomTool *item)
{
    design::itemMouseMoved(*FCurView, FGroupMove, item);
}

void TFrmDesignMain::ItemMouseUp(TCustomTool *item, Qt::MouseButton button)
{
    design::itemMouseUp(*FCurView, FGroupMove, item, button);
}

void TFrmDesignMain::ItemDblClick(TCustomTool *)
{
    BtnSxClick();
}

// --- dialogs

void TFrmDesignMain::BtnSxClick()
{
    // The property dialog edits exactly one selected item.
    if (FCurView->SelectList()->Count() != 1) {
        vemo::dialogs().message(this, QStringLiteral("请先选择1个项目!"), QStringLiteral("提示"));
        return;
    }
    // The item's mouse handling is switched off before the dialog opens.
    FCurView->SelectList()->GetItem(0)->SetEnableMouse(false);
    TFrmToolProperty dialog(this);
    dialog.SetInit(FCurView.get(), PixelPerMmX, PixelPerMmY);
    runDialog(dialog);
}

void TFrmDesignMain::NpageSetupClick()
{
    TFrmPageSetup dialog(this);
    dialog.SetInit(FCurView.get(), true, FIsDefaultWay);
    runDialog(dialog);
    // The default-way flag changes only when the dialog reports state 1.
    if (dialog.ReturnState() == 1)
        FIsDefaultWay = dialog.DefaultWay();
    // Runs however the dialog closed, so the page size and caption match the scene.
    RefreshPageView();
}

// --- zoom, commands, keys

void TFrmDesignMain::BtnZoomInClick()
{
    const double s = FCurView->ViewScale();
    // At the zoom limit the step returns the same scale and nothing is set; otherwise the scale
    // callback refreshes the page.
    if (design::zoomedIn(s) != s)
        FCurView->SetViewScale(design::zoomedIn(s));
}

void TFrmDesignMain::BtnZoomOutClick()
{
    const double s = FCurView->ViewScale();
    if (design::zoomedOut(s) != s)
        FCurView->SetViewScale(design::zoomedOut(s));
}

void TFrmDesignMain::RunCommand(void (*command)(TprintScene &))
{
    // The controls follow the command's changes through the items' onBoundsChanged and onRepaint
    // hooks.
    command(*FCurView);
}

void TFrmDesignMain::BtnToFrontClick()
{
    design::bringForward(*FCurView);
    // Widget stacking does not follow the tool list by itself, so the controls are restacked after
    // the change.
    Restack();
}

void TFrmDesignMain::BtnToBackClick()
{
    design::sendBackward(*FCurView);
    Restack();
}

bool TFrmDesignMain::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    switch (design::applyKey(*FCurView, key, shift)) {
    case design::KeyCommand::PassOn:
        return false;
    case design::KeyCommand::Consumed:
        return true;
    case design::KeyCommand::DeleteSelection:
        break;
    }
    // Last selected first: out of the selection, then freed.
    while (FCurView->SelectList()->Count() > 0) {
        // Deselecting first shrinks the selection list, which is what ends the loop.
        TCustomTool *t = FCurView->SelectList()->Last();
        design::deselectItem(*FCurView, t);
        DeleteItem(t);
    }
    return true;
}

bool TFrmDesignMain::eventFilter(QObject *watched, QEvent *event)
{
    // The window sees every key of its own controls first.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this) {
        const auto *key = static_cast<QKeyEvent *>(event);
        bool consumed = false;
        // A thrown error shows a message, and the key then goes on as not consumed.
        guarded(this, [&] { consumed = FormKeyDown(key->key(), key->modifiers()); });
        if (consumed)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmDesignMain::keyPressEvent(QKeyEvent *event)
{
    // Accepted before QDialog's default handling, which would reject the dialog on Escape.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- rulers

namespace {

void paintRuler(QPainter &canvas, QWidget *box, bool horizontal, double pixelsPerMm, double scale)
{
    canvas.setPen(Qt::yellow);
    canvas.setBrush(Qt::yellow);
    // The whole box is filled yellow before the red ticks are drawn.
    canvas.drawRect(box->rect());
    QFont font(QStringLiteral("宋体"), 9);
    canvas.setFont(font);
    canvas.setPen(Qt::red);
    // length runs along the ruler and across runs over its depth, so one loop serves both
    // directions.
    const int length = horizontal ? box->width() : box->height();
    const int across = horizontal ? box->height() : box->width();
    for (const design::RulerTick &t : design::rulerTicks(length, pixelsPerMm, scale)) {
        // Each tick runs from its start to the full depth of the box, the side next to the page.
        if (horizontal)
            canvas.drawLine(t.pos, t.start, t.pos, across);
        else
            canvas.drawLine(t.start, t.pos, across, t.pos);
        // Only ticks with a positive label get a number; ticks with a label of zero or less are
        // unnumbered.
        if (t.label > 0) {
            const QPoint at = horizontal ? QPoint(t.pos + 2, 0) : QPoint(1, t.pos + 2);
            // The 200×200 box is only a drawing area anchored at the tick, large enough that the
            // number is not clipped.
            canvas.drawText(QRect(at, QSize(200, 200)), Qt::AlignLeft | Qt::AlignTop, QString::number(t.label));
        }
    }
}

} // namespace

void TFrmDesignMain::PbxHorizontalPaint(QPainter &canvas)
{
    // Falls back to scale 1.0 when there is no scene.
    paintRuler(canvas, PbxHorizontal, true, PixelPerMmX, FCurView ? FCurView->ViewScale() : 1.0);
}

void TFrmDesignMain::PbxVerticalPaint(QPainter &canvas)
{
    paintRuler(canvas, PbxVertical, false, PixelPerMmY, FCurView ? FCurView->ViewScale() : 1.0);
}

// --- save, preview, print

void TFrmDesignMain::BtnSaveClick()
{
    QByteArray document;
    try {
        document = WriteLayoutDocument(*FCurView, FCurView->ModuleName(), QStringLiteral("模板"), Metrics());
    } catch (const LayoutDocumentError &e) {
        vemo::dialogs().message(this, e.message(), QStringLiteral("提示"));
        return;
    }
    // With no handler, or a handler that returns false, the window shows that the template was not
    // saved.
    if (FSaveHandler && FSaveHandler(document))
        vemo::dialogs().message(this, QStringLiteral("模板保存成功！"), QStringLiteral("提示"));
    else
        vemo::dialogs().message(this, QStringLiteral("模板未保存：宿主程序没有提供保存回调"), QStringLiteral("提示"));
}

namespace {

// The preview of the scene; none, after a message, when the scene cannot be
// paged, so that no page is made.
std::unique_ptr<TFrmPreview> makePreview(QWidget *owner, TprintScene *scene, const QString &layoutText)
{
    // A non-empty text is the reason the scene cannot be paged; it is shown and no preview is
    // made.
    if (const QString refusal = PagingRefusal(*scene, GridRecs()); !refusal.isEmpty()) {
        vemo::dialogs().message(owner, refusal, QStringLiteral("提示"));
        return nullptr;
    }
    auto preview = std::make_unique<TFrmPreview>(owner);
    preview->SetLayoutText(layoutText);
    preview->SetInit(scene);
    return preview;
}

} // namespace

void TFrmDesignMain::DoPreview()
{
    // The preview lives only for the modal run and is freed when it returns.
    if (const auto preview = makePreview(this, FCurView.get(), FLayoutText))
        runDialog(*preview);
}

void TFrmDesignMain::DoPrint(bool SelectWay, bool ShowDialog)
{
    // Printing is refused only while the scene still matches the failed load; any edit that
    // changes the written document lets it print.
    if (FFailedLoad && *FFailedLoad == sceneDocument()) {
        vemo::dialogs().message(this, QStringLiteral("模板没有读取成功，不能打印"), QStringLiteral("提示"));
        return;
    }
    // The preview is never shown; it exists only to run the print job.
    if (const auto preview = makePreview(this, FCurView.get(), FLayoutText))
        preview->BeginPrint(SelectWay, ShowDialog);
}
