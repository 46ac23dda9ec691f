#pragma once

// The print preview and print engine: shows one page at a time at a chosen
// scale, pages through the layout, copies or saves a page as a picture, and
// prints through the print dialog or straight to the default printer. The
// window only wires its controls to the paging, rendering and job layers.

#include "layoutDocument.h"
#include "paging.h"
#include "printjob.h"
#include "ttext.h"

#include <QDialog>
#include <QImage>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QWidget;
class TFrmPreview;

// The paint box between the page panel's bands, where the page is drawn.
class PreviewPaintBox : public QWidget {
public:
    explicit PreviewPaintBox(TFrmPreview *owner, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TFrmPreview *FOwner;
};

class TFrmPreview : public QDialog {
    Q_OBJECT
public:
    // `printer` is the printer interface of every job (Qt's when null).
    explicit TFrmPreview(QWidget *parent = nullptr, std::unique_ptr<PrinterPort> printer = nullptr);
    ~TFrmPreview() override;

    // Takes the scene (not owned), plans its job over the registered tables
    // and shows page 1.
    void SetInit(TprintScene *AScene);
    // The layout document text that a way choice reads again.
    void SetLayoutText(const QString &text) { FLayoutText = text; }
    void RefreshPreview();
    // Runs the print dialog, or prints every page to the default printer.
    // A platform error passes on as PrintJobError.
    void BeginPrint(bool SelectWay, bool ShowDialog);
    // The job, with the paint box hidden and input blocked while it runs.
    int PrintPages(int from, int to, const QString &printerName, double scale, int content, int copies);
    // Fills `scene` from the layout document of the last SetInit export.
    void ReloadSceneFromDocument(TprintScene &scene, const QString &moduleName, const QString &wayName);

    void SetPageCount(int count);
    void GoToPage(int page);
    void SetPrintScale(double x);
    void LayoutPagePanel();
    // The page shown, drawn whole at 100 % (what copy and save produce).
    QImage PageImage();

    TprintScene *CurScene() const { return FCurScene; }
    // The job shown and printed, planned by RefreshPreview.
    const PrintPlan &Plan() const { return FPlan; }
    int PageIndex() const { return FPageIndex; }
    int PageCount() const { return FPageCount; }
    double PrintScale() const { return FPrintScale; }
    LayoutMetrics Metrics() const { return {PixelPerMmX, PixelPerMmY}; }
    PrinterPort &Printer() { return *FPrinter; }

    // Controls, for the tests.
    QPushButton *printButton = nullptr;        // 打印
    QPushButton *previousPageButton = nullptr; // 上页
    QPushButton *nextPageButton = nullptr;     // 下一页
    QPushButton *copyButton = nullptr;         // 复制
    QPushButton *saveImageButton = nullptr;    // 保存为图片
    QPushButton *hiddenPrintButton = nullptr;  // 打印, hidden
    QComboBox *CmbXsbl = nullptr;
    QWidget *PnlMain = nullptr;
    PreviewPaintBox *PntBx = nullptr;
    QLabel *StatusPage = nullptr;
    QLabel *StatusScale = nullptr;
    QComboBox *CmbTable = nullptr;
    QTableWidget *TableGrid = nullptr;

    void printClick();
    void previousPageClick();
    void nextPageClick();
    void copyClick();
    void saveImageClick();
    void CmbXsblChange();
    void CmbTableChange();

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class PreviewPaintBox;
    void PntBxPaint(QPainter &canvas, const QRect &rect);
    int bandHeight() const;

    TprintScene *FCurScene = nullptr;
    PrintPlan FPlan;
    std::unique_ptr<TprintScene> PreviewScene;
    std::unique_ptr<PrinterPort> FPrinter;
    double PixelPerMmX = 96 / 25.4;
    double PixelPerMmY = 96 / 25.4;
    double FPrintScale = 1.0;
    int FPageIndex = 1;
    int FPageCount = 1;
    QScrollArea *FScroll = nullptr;
    QWidget *FBandTop = nullptr;
    QWidget *FBandBottom = nullptr;
    QWidget *FTableViewer = nullptr;
    QString FLayoutText;
};
