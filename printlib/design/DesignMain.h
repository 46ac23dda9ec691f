#pragma once

// The layout designer window: one label of the layout at its real size with
// millimetre rulers, insertion tools, selection by click, Shift-click and
// band, moving and sizing with the items' handles, the editing commands, the
// item property and page setup dialogs, zoom, preview, print and save. The
// rules live in DesignMain_rules.h and the model; the window only forwards
// its events to them. The exports also use it hidden, to preview and print.

#include "DesignMain_rules.h"
#include "layoutDocument.h"
#include "printjob.h"
#include "ttext.h"

#include <QDialog>
#include <QHash>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QScrollArea;
class QToolButton;
class TFrmDesignMain;

// The control of one item on the page panel: follows the item's bounds,
// paints it, and hands it the mouse.
class ToolControl : public QWidget {
    Q_OBJECT
public:
    ToolControl(TFrmDesignMain *designer, TCustomTool *item, QWidget *parent);
    TCustomTool *Item() const { return FItem; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void followCursor();

    TFrmDesignMain *FDesigner;
    TCustomTool *FItem;
};

class TFrmDesignMain : public QDialog {
    Q_OBJECT
public:
    // FormCreate: parses the layout text, creates the scene and loads the
    // layout with an empty way name. A text that holds no document, or one
    // that does not read, is reported in a message box; the window opens
    // in any case.
    TFrmDesignMain(const QString &moduleName, const QString &layoutText, QWidget *parent = nullptr);
    // FormDestroy: frees the items and every registered table.
    ~TFrmDesignMain() override;

    // The preview of the scene, modal.
    void DoPreview();
    // Prints the scene through a preview that is not shown. Errors of the
    // job pass on. A layout that failed to load prints nothing while the
    // scene is as the load left it.
    void DoPrint(bool SelectWay, bool ShowDialog);

    // False when the document could not be read (the message was shown).
    bool LoadLayout(const QString &moduleName, const QString &wayName);
    // The scene as the designer saves it; empty when it cannot be written.
    QByteArray sceneDocument() const;
    // Pixels per mm, page panel and rulers at the view scale, caption.
    void RefreshPageView();

    TprintScene *CurView() { return FCurView.get(); }
    LayoutMetrics Metrics() const { return {PixelPerMmX, PixelPerMmY}; }
    bool IsDefaultWay() const { return FIsDefaultWay; }
    TToolType ToolType() const { return FToolType; }
    // The control showing an item; null for an item the window does not show.
    ToolControl *ControlOf(const TCustomTool *item) const { return FControls.value(item); }

    // Receives the document of a save; true when it reached the host.
    void SetSaveHandler(std::function<bool(const QByteArray &)> handler) { FSaveHandler = std::move(handler); }

    // Controls, for the tests.
    QToolButton *BtnNone = nullptr;
    QToolButton *BtnAddText = nullptr;
    QToolButton *BtnAddGrid = nullptr;
    QToolButton *BtnAddPic = nullptr;
    QToolButton *BtnAddShape = nullptr; // arms the barcode tool
    QToolButton *BtnSave = nullptr;
    QToolButton *BtnPageSetup = nullptr;
    QToolButton *BtnPrint = nullptr;
    QToolButton *BtnPreview = nullptr;
    QToolButton *BtnZoomIn = nullptr;
    QToolButton *BtnZoomOut = nullptr;
    QToolButton *BtnToFront = nullptr;
    QToolButton *BtnToBack = nullptr;
    QToolButton *BtnLeft = nullptr;
    QToolButton *BtnRight = nullptr;
    QToolButton *BtnTop = nullptr;
    QToolButton *BtnBotton = nullptr;
    QToolButton *BtnWider = nullptr;     // 增加宽度
    QToolButton *BtnNarrower = nullptr;  // 减小宽度
    QToolButton *BtnTaller = nullptr;    // 增加高度
    QToolButton *BtnShorter = nullptr;   // 减小高度
    QToolButton *BtnSpaceH = nullptr;    // 水平等间距
    QToolButton *BtnSpaceV = nullptr;    // 垂直等间距
    QWidget *PanPrint = nullptr;
    QWidget *PbxHorizontal = nullptr;
    QWidget *PbxVertical = nullptr;
    QMenu *PmView = nullptr;

    // Handlers.
    void ArmTool(TToolType type);
    void BtnNoneClick();
    void BtnSaveClick();
    void BtnSxClick();
    void NpageSetupClick();
    void BtnZoomInClick();
    void BtnZoomOutClick();
    // An editing command over the selection, then the controls follow.
    void RunCommand(void (*command)(TprintScene &));
    void BtnToFrontClick();
    void BtnToBackClick();

    void PanPrintMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    void PanPrintMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, QPoint pos);
    void PanPrintMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    // FormKeyDown; true when the key was consumed.
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void PbxHorizontalPaint(QPainter &canvas);
    void PbxVerticalPaint(QPainter &canvas);

    // The item events the controls forward.
    void ItemMouseDown(TCustomTool *item, Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void ItemMouseMoved(TCustomTool *item);
    void ItemMouseUp(TCustomTool *item, Qt::MouseButton button);
    void ItemDblClick(TCustomTool *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The window has no close command of its own: Escape does not close it.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWindow();
    // A control for the item on the page panel, its events wired.
    void PlaceItem(TCustomTool *item);
    void DeleteItem(TCustomTool *item);
    void InsertPendingItem(QRect band);
    // The controls stacked in tool-list order.
    void Restack();
    void updateBand();
    int runDialog(QDialog &dialog);

    QString FModuleName;
    QString FLayoutText;
    std::optional<nlohmann::ordered_json> FDocument;
    // The scene as a failed load left it, as a document; empty after a
    // good load.
    std::optional<QByteArray> FFailedLoad;
    std::unique_ptr<TprintScene> FCurView;
    double PixelPerMmX = 96 / 25.4;
    double PixelPerMmY = 96 / 25.4;
    bool FIsDefaultWay = false;
    TToolType FToolType = ttNone;
    bool ClientSelected = false;
    int iRX0 = 0, iRY0 = 0, iRX1 = 0, iRY1 = 0;
    design::GroupMove FGroupMove;
    QHash<const TCustomTool *, ToolControl *> FControls;
    QWidget *FBand = nullptr;
    QWidget *FRulerTop = nullptr;
    QWidget *FRulerLeft = nullptr;
    QWidget *FCanvas = nullptr;
    QScrollArea *ScrollBox = nullptr;
    std::function<bool(const QByteArray &)> FSaveHandler;
};
