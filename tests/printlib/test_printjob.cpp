// The print job over a recording printer, the preview window and the print
// dialog.

#include "dialogs.h"
#include "initPrint.h"
#include "layoutDocument.h"
#include "paging.h"
#include "preview.h"
#include "pubUnit.h"
#include "recordingprinter.h"
#include "settingsdir.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const LayoutMetrics kScreen{96 / 25.4, 96 / 25.4};

class Job : public ::testing::Test {
protected:
    void SetUp() override { ClearGridRecs(); }
    void TearDown() override { ClearGridRecs(); }

    // A scene of `pages` pages: one text per page whose width in "W"s is
    // the page number.
    static std::unique_ptr<TprintScene> pagedScene(int pages)
    {
        TStringGrid *t = AddGridRec(QStringLiteral("t"), pages + 1, 1);
        t->SetCells(0, 0, QStringLiteral("w"));
        for (int p = 1; p <= pages; ++p)
            t->SetCells(0, p, QString(p, QLatin1Char('W')));
        auto scene = std::make_unique<TprintScene>(QStringLiteral("m"), 100, 60);
        auto *item = new TptText;
        item->SetTextSource(tsData);
        item->SetGrid(QStringLiteral("t"));
        item->SetField(QStringLiteral("w"));
        item->SetDisplayMode(1);
        item->SetAlignment(0);
        item->SetFont(TFont(QStringLiteral("DejaVu Sans"), 12));
        item->SetPrintRectMm(QRectF(5, 5, 90, 20), kScreen.PixelPerMmX, kScreen.PixelPerMmY);
        scene->ToolList()->Add(item);
        return scene;
    }

    static int inkWidth(const QImage &img)
    {
        int left = img.width(), right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left + 1;
    }
};

TEST_F(Job, OddPagesOfARangeOnTwoSheets)
{
    auto scene = pagedScene(7);
    const PrintPlan plan = PlanPrintJob(*scene, GridRecs());
    ASSERT_EQ(plan.pageCount, 7);
    RecordingPrinter printer;
    PrintRequest req;
    req.fromPage = 2;
    req.toPage = 6;
    req.content = 1;
    int ticks = 0;
    EXPECT_EQ(PrintPages(*scene, plan, kScreen, printer, req, [&] { ++ticks; }), 2);
    EXPECT_EQ(printer.calls, QStringList({"select Office", "begin", "newPage", "end"}));
    ASSERT_EQ(printer.sheets.size(), 2u);
    const double ratio = double(inkWidth(printer.sheets[1])) / inkWidth(printer.sheets[0]);
    EXPECT_NEAR(ratio, 5.0 / 3.0, 0.2); // pages 3 and 5
    EXPECT_GE(ticks, 2);
}

TEST_F(Job, PaperCopiesOrientationScaleAndPrinterByName)
{
    auto scene = pagedScene(1);
    scene->SetOrientation(1);
    scene->SetWidth(100.07);
    scene->SetHeight(150);
    RecordingPrinter printer({QStringLiteral("Office"), QStringLiteral("Laser")});
    PrintRequest req;
    req.printerName = QStringLiteral("LASER");
    req.copies = 2;
    req.scalePercent = 200;
    const PrintPlan plan = PlanPrintJob(*scene, GridRecs());
    PrintPages(*scene, plan, kScreen, printer, req);
    EXPECT_EQ(printer.current, QStringLiteral("Laser"));
    EXPECT_EQ(printer.paperWidth, 1000);
    EXPECT_EQ(printer.paperLength, 1500);
    EXPECT_EQ(printer.copies, 2);
    EXPECT_EQ(printer.orientation, 1);
    ASSERT_EQ(printer.sheets.size(), 1u);
    EXPECT_EQ(printer.sheets[0].width(), int(150 * 96 / 25.4)); // landscape sheet
    // At 200 % the text is twice as wide as at 100 %.
    const int wide = inkWidth(printer.sheets[0]);
    RecordingPrinter plain({QStringLiteral("Office")});
    req.scalePercent = 100;
    req.printerName = QStringLiteral("absent");
    PrintPages(*scene, plan, kScreen, plain, req);
    EXPECT_EQ(plain.current, QStringLiteral("Office"));
    EXPECT_NEAR(double(wide) / inkWidth(plain.sheets[0]), 2.0, 0.2);
}

TEST_F(Job, CopiesThePrinterCannotMakeAreSentPageByPage)
{
    auto scene = pagedScene(3);
    RecordingPrinter printer;
    printer.makesCopies = false;
    PrintRequest req;
    req.copies = 2;
    req.content = 1;
    EXPECT_EQ(PrintPages(*scene, PlanPrintJob(*scene, GridRecs()), kScreen, printer, req), 4);
    ASSERT_EQ(printer.sheets.size(), 4u);
    EXPECT_EQ(printer.documents, 1);
    const int w1 = inkWidth(printer.sheets[0]), w3 = inkWidth(printer.sheets[1]);
    EXPECT_GT(w3, w1);                         // pages 1, 3, then 1, 3 again
    EXPECT_EQ(printer.sheets[2], printer.sheets[0]);
    EXPECT_EQ(printer.sheets[3], printer.sheets[1]);
}

TEST_F(Job, NoPageToPrintStartsNoDocument)
{
    auto scene = pagedScene(5);
    const PrintPlan plan = PlanPrintJob(*scene, GridRecs());
    RecordingPrinter printer;
    PrintRequest req;
    req.fromPage = 6;
    req.toPage = 9;
    EXPECT_EQ(PrintPages(*scene, plan, kScreen, printer, req), 0);
    req.fromPage = 3;
    req.toPage = 3;
    req.content = 2;
    EXPECT_EQ(PrintPages(*scene, plan, kScreen, printer, req), 0);
    EXPECT_EQ(printer.documents, 0);
    EXPECT_TRUE(printer.calls.isEmpty());
}

// Presses OK in the print dialog once it runs modally.
void acceptPrintDialogSoon()
{
    QTimer::singleShot(0, [] {
        if (auto *dlg = qobject_cast<TFrmPrint *>(QApplication::activeModalWidget()))
            dlg->BtnOkClick();
    });
}

class Preview : public Job {
protected:
    void SetUp() override
    {
        Job::SetUp();
        vemo::setDialogs(&rec);
    }
    void TearDown() override
    {
        vemo::setDialogs(nullptr);
        Job::TearDown();
    }
    vemo::RecordingDialogs rec;
};

TEST_F(Preview, StatusTextsNavigationAndCaption)
{
    auto scene = pagedScene(3);
    scene->SetWayName(QStringLiteral("方案一"));
    TFrmPreview preview(nullptr, std::make_unique<RecordingPrinter>());
    preview.SetInit(scene.get());
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("打印预览-[方案一]"));
    EXPECT_EQ(preview.StatusPage->text(), QStringLiteral("共3页，当前第1页"));
    EXPECT_EQ(preview.StatusScale->text(), QStringLiteral("当前显示比例:100.00%"));
    EXPECT_EQ(preview.CmbTable->count(), 1);
    preview.previousPageClick();
    EXPECT_EQ(preview.PageIndex(), 1);
    preview.nextPageClick();
    preview.nextPageClick();
    preview.nextPageClick();
    EXPECT_EQ(preview.PageIndex(), 3);
    EXPECT_EQ(preview.StatusPage->text(), QStringLiteral("共3页，当前第3页"));
}

TEST_F(Preview, ZoomThenCopyAndSaveDrawTheWholePageAtFullSize)
{
    auto scene = pagedScene(2);
    TFrmPreview preview(nullptr, std::make_unique<RecordingPrinter>());
    preview.SetInit(scene.get());
    const QSize full = preview.PnlMain->size();
    preview.CmbXsbl->setCurrentIndex(5); // 50%
    EXPECT_EQ(preview.StatusScale->text(), QStringLiteral("当前显示比例:50.00%"));
    EXPECT_NEAR(preview.PnlMain->width(), full.width() / 2, 1);
    preview.nextPageClick();

    preview.copyClick();
    const QImage copied = QApplication::clipboard()->image();
    const LayoutMetrics m = preview.Metrics();
    EXPECT_EQ(copied.size(), QSize(int(100 * m.PixelPerMmX), int(60 * m.PixelPerMmY)));
    EXPECT_EQ(preview.StatusScale->text(), QStringLiteral("当前显示比例:50.00%")); // the zoom stays
    EXPECT_EQ(rec.messages(), QStringList({"复制成功，可粘贴到需要的地方，比如QQ、微信、world"}));
    // Page 2 at 100 %: two "W"s drawn at full size.
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), preview.PageImage());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.bmp"));
    rec.fileAnswers = {path};
    preview.saveImageClick();
    ASSERT_EQ(rec.calls.last().kind, QStringLiteral("save"));
    EXPECT_EQ(rec.calls.last().title, QStringLiteral("保存路径选择"));
    const QImage saved(path);
    EXPECT_EQ(saved.size(), copied.size());
    preview.saveImageClick(); // cancelled: nothing written, no message
    EXPECT_EQ(rec.messages().size(), 1);
}

TEST_F(Preview, DirectPrintUsesTheSavedDefaultPrinter)
{
    auto scene = pagedScene(3);
    const struct {
        const char *ini;
        const char *chosen;
    } cases[] = {
        {"[print]\ndefaultPrint=LASER\n", "Laser"},
        {"[print]\ndefaultPrint=Gone\n", "Office"},
        {"", "Office"},
    };
    for (const auto &c : cases) {
        inSettingsDir(c.ini, [&] {
            auto printer = std::make_unique<RecordingPrinter>(QStringList{"Office", "Laser"});
            RecordingPrinter *p = printer.get();
            TFrmPreview preview(nullptr, std::move(printer));
            preview.SetInit(scene.get());
            preview.BeginPrint(true, false);
            EXPECT_EQ(p->current, QString::fromLatin1(c.chosen)) << c.ini;
            EXPECT_EQ(p->sheets.size(), 3u);
        });
    }
}

TEST_F(Preview, DirectPrintWithNoPrinterInstalled)
{
    auto scene = pagedScene(2);
    auto printer = std::make_unique<RecordingPrinter>(QStringList{});
    RecordingPrinter *p = printer.get();
    TFrmPreview preview(nullptr, std::move(printer));
    preview.SetInit(scene.get());
    preview.BeginPrint(true, false);
    EXPECT_EQ(rec.messages(), QStringList({"请安装打印机!"}));
    EXPECT_EQ(rec.calls.last().title, QStringLiteral("提示"));
    EXPECT_EQ(p->documents, 0);
}

// A printer that looks at the preview while a sheet is drawn.
class WatchingPrinter final : public PrinterPort {
public:
    explicit WatchingPrinter(RecordingPrinter &inner) : inner(inner) {}
    QStringList printerNames() const override { return inner.printerNames(); }
    QString currentPrinter() const override { return inner.currentPrinter(); }
    void selectPrinter(const QString &n) override { inner.selectPrinter(n); }
    void setPaperSize(int w, int l) override { inner.setPaperSize(w, l); }
    void setCopies(int c) override { inner.setCopies(c); }
    void setOrientation(int o) override { inner.setOrientation(o); }
    QPainter &beginDocument() override
    {
        if (preview) {
            enabledDuringJob = preview->isEnabled();
            paintBoxShownDuringJob = preview->PntBx->isVisible();
        }
        return inner.beginDocument();
    }
    void newPage() override { inner.newPage(); }
    QRect pageRect() const override { return inner.pageRect(); }
    void endDocument() override { inner.endDocument(); }

    RecordingPrinter &inner;
    TFrmPreview *preview = nullptr;
    bool enabledDuringJob = true;
    bool paintBoxShownDuringJob = true;
};

TEST_F(Preview, InputIsBlockedWhileAJobRunsAndErrorsPassOn)
{
    auto scene = pagedScene(2);
    RecordingPrinter inner;
    auto watching = std::make_unique<WatchingPrinter>(inner);
    WatchingPrinter *w = watching.get();
    TFrmPreview preview(nullptr, std::move(watching));
    w->preview = &preview;
    preview.SetInit(scene.get());
    preview.show();
    EXPECT_EQ(preview.PrintPages(0, 0, QString(), 100, 0, 1), 2);
    EXPECT_FALSE(w->enabledDuringJob);
    EXPECT_FALSE(w->paintBoxShownDuringJob);
    EXPECT_TRUE(preview.isEnabled());
    EXPECT_TRUE(preview.PntBx->isVisible());

    inner.failBegin = true;
    EXPECT_THROW(preview.PrintPages(0, 0, QString(), 100, 0, 1), PrintJobError);
    EXPECT_TRUE(preview.isEnabled());
    EXPECT_TRUE(preview.PntBx->isVisible());
    // From the print button the error is shown, never thrown into the loop.
    acceptPrintDialogSoon();
    preview.printClick();
    EXPECT_EQ(rec.messages(), QStringList({"printer offline"}));
}

TEST_F(Preview, PrintDialogWithAWayChoiceRereadsTheDocument)
{
    QFile f(QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/layout_print.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    TStringGrid *t = AddGridRec(QStringLiteral("明细"), 26, 3);
    t->SetCells(0, 0, QStringLiteral("品名"));
    TprintScene scene(QStringLiteral("销售单"), 210, 297);
    ReadLayoutDocument(ParseLayoutText(text), scene, QStringLiteral("销售单"), QStringLiteral("默认"), kScreen);
    auto printer = std::make_unique<RecordingPrinter>();
    RecordingPrinter *p = printer.get();
    TFrmPreview preview(nullptr, std::move(printer));
    preview.SetLayoutText(text);
    preview.SetInit(&scene);
    acceptPrintDialogSoon();
    preview.BeginPrint(true, true);
    EXPECT_NE(preview.CurScene(), &scene);
    EXPECT_EQ(preview.CurScene()->ToolList()->Count(), scene.ToolList()->Count());
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("打印预览-[]"));
    EXPECT_EQ(p->sheets.size(), 3u);
    // A second job reads the document into the same scene afresh.
    TprintScene *own = preview.CurScene();
    acceptPrintDialogSoon();
    preview.BeginPrint(true, true);
    EXPECT_EQ(preview.CurScene(), own);
    EXPECT_EQ(own->ToolList()->Count(), scene.ToolList()->Count());
    EXPECT_EQ(p->sheets.size(), 6u);
}

TEST_F(Preview, PrintDialogChoicesAndChecks)
{
    RecordingPrinter printers({QStringLiteral("Office"), QStringLiteral("Laser")});
    inSettingsDir("[print]\ndefaultPrint=laser\n", [&] {
        TFrmPrint dlg(printers);
        dlg.SetModuleName(QStringLiteral("销售单"));
        dlg.SetDefaultWayName(QStringLiteral("模板"));
        dlg.SetCountPages(5);
        dlg.SetCurPage(3);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("打印销售单-[模板]"));
        EXPECT_EQ(dlg.CmbPrintName->currentText(), QStringLiteral("Laser"));
        EXPECT_EQ(dlg.EdtTo->text(), QStringLiteral("5"));
        EXPECT_FALSE(dlg.PnlWay->isVisible());
        EXPECT_FALSE(dlg.EdtFrom->isEnabled());

        dlg.RdoGroup->click();
        EXPECT_TRUE(dlg.EdtFrom->isEnabled());
        dlg.EdtFrom->clear();
        QTest::keyClicks(dlg.EdtFrom, QStringLiteral("a2b"));
        EXPECT_EQ(dlg.EdtFrom->text(), QStringLiteral("2"));
        dlg.EdtTo->setText(QStringLiteral("6"));
        dlg.BtnOkClick();
        EXPECT_EQ(dlg.ReturnState(), 0);
        EXPECT_EQ(rec.messages(), QStringList({PrintRangeMessage(5)}));
        dlg.EdtTo->setText(QStringLiteral("4"));
        dlg.CmbPrint->setCurrentIndex(2);
        dlg.BtnOkClick();
        EXPECT_EQ(dlg.ReturnState(), 1);
        EXPECT_EQ(dlg.FromPage(), 2);
        EXPECT_EQ(dlg.ToPage(), 4);
        EXPECT_EQ(dlg.Content(), 2);
        EXPECT_EQ(dlg.Scale(), 100.0);
        EXPECT_EQ(dlg.PrintName(), QStringLiteral("Laser"));
    });

    TFrmPrint current(printers);
    current.SetCountPages(5);
    current.SetCurPage(3);
    current.show();
    current.RdoCurrent->click();
    current.BtnOkClick();
    EXPECT_EQ(current.FromPage(), 3);
    EXPECT_EQ(current.ToPage(), 3);

    rec.calls.clear();
    RecordingPrinter none(QStringList{});
    TFrmPrint empty(none);
    empty.SetCountPages(1);
    empty.show();
    empty.BtnOkClick();
    EXPECT_EQ(empty.ReturnState(), 0);
    EXPECT_EQ(rec.messages(), QStringList({"请安装打印机!"}));
}

} // namespace
