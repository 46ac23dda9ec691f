/*
 * Builds the preview dialog and ties its buttons, zoom box and status bar to one print plan.
 * SetInit stores the scene and calls RefreshPreview, which resets the scene's view, plans the
 * whole job with PlanPrintJob and shows page 1. Painting, copying, saving and printing all draw
 * from that same FPlan, so a changed scene or table shows only after RefreshPreview.
 * LayoutPagePanel sizes the white page panel from the scene's millimetre size, the pixels per
 * millimetre and the zoom, with a dark band above and below. Printing passes the plan, the design
 * metrics and a request to the free PrintPages function.
 */
#include "preview.h"

#include "dialogs.h"
#include "initPrint.h"
#include "pagerender.h"
#include "paging.h"
#include "pubUnit.h"
#include "qtprinter.h"
#include "textutil.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Zoom factors in the order of the zoom box's entries, 300% down to 25%; CmbXsblChange picks one
// by the box's index, so both lists must keep the same length and order.
const double kZoomScales[] = {3, 2, 1.5, 1, 0.75, 0.5, 0.25};

// Turns a pixel measure into an int through vemo::truncate; every panel, band and image size here
// goes through it.
int itrunc(double v)
{
    return int(vemo::truncate(v));
}

// A band of one colour.
class SolidBand : public QWidget {
public:
    SolidBand(QColor color, QWidget *parent) : QWidget(parent), m_color(color) {}

protected:
    // Fills the whole widget, whatever region was exposed.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

} // namespace

PreviewPaintBox::PreviewPaintBox(TFrmPreview *owner, QWidget *parent) : QWidget(parent), FOwner(owner)
{
    // No automatic background: paintEvent clears the exposed region to white itself before the
    // page is drawn.
    setAutoFillBackground(false);
}

void PreviewPaintBox::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), Qt::white);
    // The owner gets the full box rect, not the exposed one, so the page is always laid out over
    // the whole box.
    FOwner->PntBxPaint(p, rect());
}

TFrmPreview::TFrmPreview(QWidget *parent, std::unique_ptr<PrinterPort> printer)
    : QDialog(parent), FPrinter(printer ? std::move(printer) : MakePrinterPort())
{
    setWindowTitle(QStringLiteral("打印预览"));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(15);
    setFont(f);
    resize(1116, 665);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(4, 4, 4, 4);
    printButton = new QPushButton(QStringLiteral("打印"), this);
    previousPageButton = new QPushButton(QStringLiteral("上页"), this);
    nextPageButton = new QPushButton(QStringLiteral("下一页"), this);
    copyButton = new QPushButton(QStringLiteral("复制"), this);
    saveImageButton = new QPushButton(QStringLiteral("保存为图片"), this);
    // A second print button, kept hidden but wired to the same printClick.
    hiddenPrintButton = new QPushButton(QStringLiteral("打印"), this);
    hiddenPrintButton->hide();
    CmbXsbl = new QComboBox(this);
    CmbXsbl->addItems({QStringLiteral("300%"), QStringLiteral("200%"), QStringLiteral("150%"), QStringLiteral("100%"),
                       QStringLiteral("75%"), QStringLiteral("50%"), QStringLiteral("25%")});
    // Index 3 is 100%, matching the scale 1.0 set at the end of the constructor.
    CmbXsbl->setCurrentIndex(3);
    for (QPushButton *b :
         {printButton, previousPageButton, nextPageButton, copyButton, saveImageButton, hiddenPrintButton}) {
        // Keeps Enter from pressing whichever button has focus in the dialog.
        b->setAutoDefault(false);
        strip->addWidget(b);
    }
    strip->addWidget(new QLabel(QStringLiteral("显示比例："), this));
    strip->addWidget(CmbXsbl);
    strip->addStretch(1);
    root->addLayout(strip);

    FScroll = new QScrollArea(this);
    FScroll->setBackgroundRole(QPalette::Dark);
    QPalette grey = FScroll->palette();
    grey.setColor(QPalette::Dark, QColor(160, 160, 160));
    FScroll->setPalette(grey);
    // The page panel keeps the fixed size LayoutPagePanel gives it, so the scroll bars appear when
    // the page is larger than the view.
    FScroll->setWidgetResizable(false);
    PnlMain = new QWidget;
    PnlMain->setAutoFillBackground(true);
    QPalette white = PnlMain->palette();
    white.setColor(QPalette::Window, Qt::white);
    PnlMain->setPalette(white);
    // The bands and the paint box are children of PnlMain with no layout; LayoutPagePanel places
    // them by hand.
    FBandTop = new SolidBand(QColor(60, 60, 60), PnlMain);
    FBandBottom = new SolidBand(QColor(60, 60, 60), PnlMain);
    PntBx = new PreviewPaintBox(this, PnlMain);
    FScroll->setWidget(PnlMain);
    // Centred while narrower than the scroll box, else from its left.
    FScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    root->addWidget(FScroll, 1);

    // The table viewer: never shown.
    FTableViewer = new QWidget(this);
    auto *viewer = new QHBoxLayout(FTableViewer);
    viewer->addWidget(new QLabel(QStringLiteral("数 据 表："), FTableViewer));
    CmbTable = new QComboBox(FTableViewer);
    viewer->addWidget(CmbTable);
    TableGrid = new QTableWidget(FTableViewer);
    viewer->addWidget(TableGrid);
    FTableViewer->hide();

    auto *status = new QStatusBar(this);
    StatusPage = new QLabel(status);
    StatusScale = new QLabel(status);
    auto *statusRest = new QLabel(status);
    StatusPage->setFixedWidth(200);
    StatusScale->setFixedWidth(200);
    statusRest->setFixedWidth(50);
    status->addWidget(StatusPage);
    status->addWidget(StatusScale);
    status->addWidget(statusRest);
    root->addWidget(status);

    connect(printButton, &QPushButton::clicked, this, &TFrmPreview::printClick);
    connect(hiddenPrintButton, &QPushButton::clicked, this, &TFrmPreview::printClick);
    connect(previousPageButton, &QPushButton::clicked, this, &TFrmPreview::previousPageClick);
    connect(nextPageButton, &QPushButton::clicked, this, &TFrmPreview::nextPageClick);
    connect(copyButton, &QPushButton::clicked, this, &TFrmPreview::copyClick);
    connect(saveImageButton, &QPushButton::clicked, this, &TFrmPreview::saveImageClick);
    connect(CmbXsbl, &QComboBox::currentIndexChanged, this, &TFrmPreview::CmbXsblChange);
    connect(CmbTable, &QComboBox::currentIndexChanged, this, &TFrmPreview::CmbTableChange);

    // FormCreate
    PixelPerMmX = PixelsPerMm(PntBx, true);
    PixelPerMmY = PixelsPerMm(PntBx, false);
    // Fills both status labels; the page index is still 1 from its initializer.
    SetPrintScale(1.0);
    SetPageCount(1);
}

TFrmPreview::~TFrmPreview() = default;

void TFrmPreview::showEvent(QShowEvent *event)
{
    // Centres the dialog on the screen's available area each time it is shown.
    if (const QScreen *s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    QDialog::showEvent(event);
}

void TFrmPreview::SetInit(TprintScene *AScene)
{
    FCurScene = AScene;
    RefreshPreview();
    // Clearing sets the index to -1, which CmbTableChange ignores; the refill then copies the
    // first registered table into the hidden viewer.
    CmbTable->clear();
    for (const TGridRec &rec : GridRecs())
        CmbTable->addItem(rec.Name);
    if (CmbTable->count() > 0)
        CmbTable->setCurrentIndex(0);
}

void TFrmPreview::RefreshPreview()
{
    if (!FCurScene)
        return;
    setWindowTitle(QStringLiteral("打印预览-[") + FCurScene->WayName() + QStringLiteral("]"));
    // The items' bounds are read at view scale 1, unturned.
    FCurScene->SetViewRotate(rNone);
    FCurScene->SetViewScale(1.0);
    // Replans from scratch over the registered tables; the old plan is dropped, so pages drawn
    // afterwards come only from this one.
    FPlan = PlanPrintJob(*FCurScene, GridRecs());
    SetPageCount(FPlan.pageCount);
    // Goes to page 1 after the count is set so the status shows the new count; the panel is laid
    // out last because the scene's size or orientation may have changed.
    GoToPage(1);
    LayoutPagePanel();
}

void TFrmPreview::SetPageCount(int count)
{
    // A count of 0 or less becomes 1; FPageIndex is not changed here.
    FPageCount = count > 0 ? count : 1;
    StatusPage->setText(QStringLiteral("共") + QString::number(FPageCount) + QStringLiteral("页，当前第")
                        + QString::number(FPageIndex) + QStringLiteral("页"));
}

void TFrmPreview::GoToPage(int page)
{
    FPageIndex = page;
    // repaint draws at once, before this returns, rather than scheduling a paint.
    PntBx->repaint();
    StatusPage->setText(QStringLiteral("共") + QString::number(FPageCount) + QStringLiteral("页，当前第")
                        + QString::number(FPageIndex) + QStringLiteral("页"));
}

void TFrmPreview::SetPrintScale(double x)
{
    // A scale of 0 becomes 1.0; 0.75 shows as "75.00%".
    FPrintScale = x == 0 ? 1.0 : x;
    StatusScale->setText(QStringLiteral("当前显示比例:") + QString::number(FPrintScale * 100, 'f', 2)
                         + QStringLiteral("%"));
}

int TFrmPreview::bandHeight() const
{
    // Each band is 5 mm tall at the current zoom: about 18.9 px before itrunc at 96/25.4 px per mm
    // and 100%.
    return itrunc(5 * PixelPerMmY * FPrintScale);
}

void TFrmPreview::LayoutPagePanel()
{
    if (layout())
        layout()->activate(); // the scroll box has its size before the window is first shown
    PnlMain->hide();
    // Re-read on every layout, so the Metrics() that painting, copying and printing use match the
    // sizes set here.
    PixelPerMmX = PixelsPerMm(PntBx, true);
    PixelPerMmY = PixelsPerMm(PntBx, false);
    const int band = bandHeight();
    // Without a scene the page is taken as 210 x 297 mm.
    const double width = FCurScene ? FCurScene->Width() : 210;
    const double height = FCurScene ? FCurScene->Height() : 297;
    const int w = itrunc(width * PixelPerMmX * FPrintScale);
    // The height holds both bands: a 100 x 50 mm label at 96/25.4 px per mm and 100% gives w from
    // 377.95 and h from 188.98 plus two bands from 18.9 each.
    const int h = itrunc(height * PixelPerMmY * FPrintScale) + 2 * band;
    // Orientation 1 swaps the panel's width and height.
    const bool landscape = FCurScene && FCurScene->Orientation() == 1;
    const int pw = landscape ? h : w;
    const int ph = landscape ? w : h;
    PnlMain->setFixedSize(pw, ph);
    FBandTop->setGeometry(0, 0, pw, band);
    FBandBottom->setGeometry(0, ph - band, pw, band);
    // The paint box fills what lies between the two bands.
    PntBx->setGeometry(0, band, pw, ph - 2 * band);
    PnlMain->show();
}

void TFrmPreview::PntBxPaint(QPainter &canvas, const QRect &rect)
{
    if (!FCurScene)
        return;
    // Draws page FPageIndex of the current plan with the design metrics and the on-screen zoom.
    DrawPage(*FCurScene, FPlan, FPageIndex, canvas, RenderContext{Metrics(), FPrintScale, rect});
}

void TFrmPreview::CmbXsblChange()
{
    const int i = CmbXsbl->currentIndex();
    // An index outside the table keeps the scale but still relays the panel.
    if (i >= 0 && i < int(std::size(kZoomScales)))
        SetPrintScale(kZoomScales[i]);
    LayoutPagePanel();
}

void TFrmPreview::previousPageClick()
{
    // Paging stops at page 1 and at FPageCount; nothing happens past either end.
    if (FPageIndex > 1)
        GoToPage(FPageIndex - 1);
}

void TFrmPreview::nextPageClick()
{
    if (FPageIndex < FPageCount)
        GoToPage(FPageIndex + 1);
}

QImage TFrmPreview::PageImage()
{
    // The whole page at 100 %, whatever the zoom on screen.
    const double width = FCurScene ? FCurScene->Width() : 210;
    const double height = FCurScene ? FCurScene->Height() : 297;
    int w = itrunc(width * PixelPerMmX);
    int h = itrunc(height * PixelPerMmY);
    if (FCurScene && FCurScene->Orientation() == 1)
        std::swap(w, h);
    // A page of zero size still gives a 1 x 1 image, never a null one.
    QImage img(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    // Pixels per millimetre times 1000 is dots per metre: 96/25.4 px per mm gives 3779.53, stored
    // as 3780.
    img.setDotsPerMeterX(int(vemo::roundHalfEven(PixelPerMmX * 1000)));
    img.setDotsPerMeterY(int(vemo::roundHalfEven(PixelPerMmY * 1000)));
    img.fill(Qt::white);
    if (FCurScene) {
        QPainter p(&img);
        // The image's own resolution may round; draw with the screen's.
        DrawPage(*FCurScene, FPlan, FPageIndex, p, RenderContext{Metrics(), 1.0, img.rect()});
    }
    return img;
}

void TFrmPreview::copyClick()
{
    QApplication::clipboard()->setImage(PageImage());
    vemo::dialogs().message(this, QStringLiteral("复制成功，可粘贴到需要的地方，比如QQ、微信、world"));
}

void TFrmPreview::saveImageClick()
{
    const QString path = vemo::dialogs().saveFileName(this, QStringLiteral("保存路径选择"),
                                                      QStringLiteral("图片文件 (*.bmp)"), QStringLiteral("bmp"), QString());
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    if (!PageImage().save(path, "BMP"))
        vemo::dialogs().message(this, QStringLiteral("无法写入文件 ") + path, QStringLiteral("提示"));
}

void TFrmPreview::printClick()
{
    // Opens the print dialog without the way choice; any std::exception from the job is shown as a
    // message instead of leaving the slot.
    try {
        BeginPrint(false, true);
    } catch (const std::exception &e) {
        vemo::dialogs().message(this, QString::fromUtf8(e.what()), QStringLiteral("提示"));
    }
}

void TFrmPreview::CmbTableChange()
{
    const int i = CmbTable->currentIndex();
    const std::vector<TGridRec> &recs = GridRecs();
    if (i < 0 || i >= int(recs.size()))
        return;
    // The record's Grid pointer is dereferenced as it is.
    const TStringGrid &t = *recs[std::size_t(i)].Grid;
    // A viewer that is never shown: a bounded copy is enough.
    const int rows = std::min(t.RowCount(), 1000);
    const int cols = std::min(t.ColCount(), 100);
    TableGrid->setRowCount(rows);
    TableGrid->setColumnCount(cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            TableGrid->setItem(r, c, new QTableWidgetItem(t.Cells(c, r)));
}

void TFrmPreview::ReloadSceneFromDocument(TprintScene &scene, const QString &moduleName, const QString &wayName)
{
    // The document is parsed before the items are freed, so a parse failure leaves the scene as it
    // was.
    const nlohmann::ordered_json doc = ParseLayoutText(FLayoutText);
    scene.FreeItems();
    ReadLayoutDocument(doc, scene, moduleName, wayName, Metrics());
}

void TFrmPreview::BeginPrint(bool SelectWay, bool ShowDialog)
{
    if (!FCurScene)
        return;
    if (ShowDialog) {
        TFrmPrint dlg(*FPrinter, this);
        dlg.SetSelectWay(SelectWay);
        dlg.SetDefaultWayName(FCurScene->WayName());
        dlg.SetModuleName(FCurScene->ModuleName());
        dlg.SetCountPages(FPageCount);
        dlg.SetCurPage(FPageIndex);
        // The dialog is 68 px shorter when no way can be chosen.
        if (!SelectWay)
            dlg.resize(dlg.width(), dlg.height() - 68);
        dlg.exec();
        // Any return state but 1 cancels the print.
        if (dlg.ReturnState() != 1)
            return;
        // A chosen way is read from the layout text into the owned PreviewScene, made once as 210
        // x 297 mm, which then becomes the current scene and is replanned before printing.
        if (SelectWay) {
            if (!PreviewScene)
                PreviewScene = std::make_unique<TprintScene>(FCurScene->ModuleName(), 210, 297);
            ReloadSceneFromDocument(*PreviewScene, FCurScene->ModuleName(), dlg.WayName());
            FCurScene = PreviewScene.get();
            RefreshPreview();
            PntBx->repaint();
        }
        PrintPages(dlg.FromPage(), dlg.ToPage(), dlg.PrintName(), dlg.Scale(), dlg.Content(), dlg.Copies());
        return;
    }
    // Without a dialog the printer name comes from VEMOPRINT_PRINTER when that is set, else from
    // the print/defaultPrint setting.
    QString name = qEnvironmentVariableIsSet("VEMOPRINT_PRINTER")
        ? qEnvironmentVariable("VEMOPRINT_PRINTER")
        : ReadSetting(QStringLiteral("print"), QStringLiteral("defaultPrint"), QString());
    const QStringList installed = FPrinter->printerNames();
    if (installed.isEmpty()) {
        vemo::dialogs().message(this, QStringLiteral("请安装打印机!"), QStringLiteral("提示"));
        return;
    }
    // A name no installed printer matches is cleared, so the job keeps the printer port's current
    // printer.
    if (FindInstalledPrinter(installed, name).isEmpty())
        name.clear();
    // Every page at 100%, content 0 (all pages), one copy.
    PrintPages(1, FPageCount, name, 100, 0, 1);
}

int TFrmPreview::PrintPages(int from, int to, const QString &printerName, double scale, int content, int copies)
{
    if (!FCurScene)
        return 0;
    PntBx->hide();
    setEnabled(false); // no user input while the job runs
    // Re-enables the window and shows the paint box again on every exit, including a thrown error.
    const auto restore = qScopeGuard([this] {
        setEnabled(true);
        PntBx->show();
    });
    PrintRequest request;
    request.fromPage = from;
    request.toPage = to;
    request.printerName = printerName;
    request.scalePercent = scale;
    request.content = content;
    request.copies = copies;
    // After each page, events other than user input are processed so the window keeps painting
    // while input stays blocked; returns the pages printed.
    return ::PrintPages(*FCurScene, FPlan, Metrics(), *FPrinter, request,
                        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}
