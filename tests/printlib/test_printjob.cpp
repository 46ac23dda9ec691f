// The print job over a recording printer, the preview window and the print
// dialog.

#include "dialogs.h"
#include "initPrint.h"
#include "laidout.h"
#include "layoutDocument.h"
#include "paging.h"
#include "preview.h"
#include "pubUnit.h"
#include "qtprinter.h"
#include "recordingprinter.h"
#include "settingsdir.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Screen metrics of 96 dots per inch given in pixels per millimetre, 96 / 25.4 ≈ 3.78 on both
// axes, so a 100 mm wide page lays out at about 378 px.
const LayoutMetrics kScreen{96 / 25.4, 96 / 25.4};

// Clears the grid records before and after each test, because the scene builders add tables under
// fixed names ("t", "明细") and one test's rows must not reach the next.
class Job : public ::testing::Test {
protected:
    void SetUp() override { ClearGridRecs(); }
    void TearDown() override { ClearGridRecs(); }

    // A scene of `pages` pages: one text per page whose width in "W"s is
    // the page number.
    static std::unique_ptr<TprintScene> pagedScene(int pages)
    {
        // Row 0 holds the field name "w" and rows 1..pages hold the data, so pages = 3 gives "w",
        // "W", "WW", "WWW"; the plan is expected to yield one page per data row.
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
        // The rectangle is given in millimetres and converted with the screen metrics, so 90 mm
        // becomes about 340 px of room, enough for the seven "W"s of the widest page.
        item->SetPrintRectMm(QRectF(5, 5, 90, 20), kScreen.PixelPerMmX, kScreen.PixelPerMmY);
        // The item is created with new and handed to the tool list; the test never deletes it
        // itself.
        scene->ToolList()->Add(item);
        return scene;
    }

    // Measures text width as the span from the leftmost to the rightmost dark pixel (grey below
    // 128) over all rows, inclusive; comparing spans of pages with different counts of "W" shows
    // which page was drawn. On an image with no dark pixel it returns -width.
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

// With the range 2..6 and content 1 only pages 3 and 5 are expected, so two sheets go out in one
// document with a single newPage between them.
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
    // The callback counts progress; at least one tick per printed sheet is expected, and the
    // return value is the number of sheets.
    EXPECT_EQ(PrintPages(*scene, plan, kScreen, printer, req, [&] { ++ticks; }), 2);
    EXPECT_EQ(printer.calls, QStringList({"select Office", "begin", "newPage", "end"}));
    ASSERT_EQ(printer.sheets.size(), 2u);
    const double ratio = double(inkWidth(printer.sheets[1])) / inkWidth(printer.sheets[0]);
    // Five "W"s against three give about 1.67; the 0.2 tolerance covers the glyphs' side bearings,
    // which do not scale with the count.
    EXPECT_NEAR(ratio, 5.0 / 3.0, 0.2); // pages 3 and 5
    EXPECT_GE(ticks, 2);
}

TEST_F(Job, PaperCopiesOrientationScaleAndPrinterByName)
{
    auto scene = pagedScene(1);
    scene->SetOrientation(1);
    // 100.07 mm is expected to reach the printer as 1000 tenths of a millimetre, so anything finer
    // than a tenth is dropped rather than rounded up to 1001.
    scene->SetWidth(100.07);
    scene->SetHeight(150);
    RecordingPrinter printer({QStringLiteral("Office"), QStringLiteral("Laser")});
    PrintRequest req;
    // The request names the printer in capitals; the test expects it to match "Laser" regardless
    // of case.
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
    // Orientation 1 turns the sheet, so its width comes from the 150 mm height: 150 × 96 / 25.4 =
    // 566.9, truncated to 566 px.
    EXPECT_EQ(printer.sheets[0].width(), int(150 * 96 / 25.4)); // landscape sheet
    // At 200 % the text is twice as wide as at 100 %.
    const int wide = inkWidth(printer.sheets[0]);
    RecordingPrinter plain({QStringLiteral("Office")});
    req.scalePercent = 100;
    // A name no printer has must not fail the job: the test expects the only listed printer,
    // "Office", to be used.
    req.printerName = QStringLiteral("absent");
    PrintPages(*scene, plan, kScreen, plain, req);
    EXPECT_EQ(plain.current, QStringLiteral("Office"));
    EXPECT_NEAR(double(wide) / inkWidth(plain.sheets[0]), 2.0, 0.2);
}

// When the printer reports it cannot make copies, the job repeats the pages itself: content 1 of 3
// pages leaves pages 1 and 3, and two copies make four sheets, all inside one document.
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
    // The repeated copies must be the same drawing pixel for pixel, not merely the same page
    // numbers.
    EXPECT_EQ(printer.sheets[2], printer.sheets[0]);
    EXPECT_EQ(printer.sheets[3], printer.sheets[1]);
}

// An empty selection, whether a range past the last page or a single page that the content filter
// excludes, returns 0 before any printer call, so not even the printer selection is recorded.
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
    // A zero-delay single shot only fires once an event loop runs, which here is the print
    // dialog's modal loop; it must therefore be armed before the call that opens the dialog. If no
    // print dialog is the active modal widget, it does nothing.
    QTimer::singleShot(0, [] {
        if (auto *dlg = qobject_cast<TFrmPrint *>(QApplication::activeModalWidget()))
            dlg->BtnOkClick();
    });
}

// Routes every message box and file prompt to the recorder rec for each Preview test, and detaches
// it in TearDown before the fixture, and rec with it, is destroyed.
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
    // The caption shows the way name in brackets after the fixed prefix.
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("打印预览-[方案一]"));
    EXPECT_EQ(preview.StatusPage->text(), QStringLiteral("共3页，当前第1页"));
    EXPECT_EQ(preview.StatusScale->text(), QStringLiteral("当前显示比例:100.00%"));
    EXPECT_EQ(preview.CmbTable->count(), 1);
    // Going back from page 1 stays on page 1, and three steps forward from there stop at the last
    // page, 3.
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
    // Combo entry 5 is the 50 % zoom; the panel is expected to halve its width within one pixel of
    // rounding.
    preview.CmbXsbl->setCurrentIndex(5); // 50%
    EXPECT_EQ(preview.StatusScale->text(), QStringLiteral("当前显示比例:50.00%"));
    EXPECT_NEAR(preview.PnlMain->width(), full.width() / 2, 1);
    preview.nextPageClick();

    // Copying renders the current page, page 2, at 100 % whatever the zoom: 100 × 60 mm at 96 dpi
    // gives about 377 × 226 px, and the on-screen zoom is left as it was.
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
    // The recorder answers the first save prompt with this path; the second prompt finds no answer
    // left and is treated as cancelled.
    rec.fileAnswers = {path};
    preview.saveImageClick();
    ASSERT_EQ(rec.calls.last().kind, QStringLiteral("save"));
    EXPECT_EQ(rec.calls.last().title, QStringLiteral("保存路径选择"));
    const QImage saved(path);
    EXPECT_EQ(saved.size(), copied.size());
    preview.saveImageClick(); // cancelled: nothing written, no message
    EXPECT_EQ(rec.messages().size(), 1);
}

// Each case runs the preview with the given settings text: a saved name is matched to a printer
// regardless of case, while an unknown name or no setting at all falls back to "Office".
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
            // With these arguments no dialog is accepted, yet all three pages are expected to
            // print on the chosen printer.
            preview.BeginPrint(true, false);
            EXPECT_EQ(p->current, QString::fromLatin1(c.chosen)) << c.ini;
            EXPECT_EQ(p->sheets.size(), 3u);
        });
    }
}

// With an empty printer list the direct print must stop at a message titled as a notice and never
// begin a document.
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
class WatchingPrinter final : public ForwardingPrinter {
public:
    using ForwardingPrinter::ForwardingPrinter;
    QPainter &beginDocument() override
    {
        if (preview) {
            enabledDuringJob = preview->isEnabled();
            paintBoxShownDuringJob = preview->PntBx->isVisible();
        }
        return inner.beginDocument();
    }

    TFrmPreview *preview = nullptr;
    // Both flags start true, so a false value proves the check ran and found the window blocked.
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
    // The job is expected to disable the window and hide the paint box for its duration, print
    // both pages, and then restore both.
    EXPECT_EQ(preview.PrintPages(0, 0, QString(), 100, 0, 1), 2);
    EXPECT_FALSE(w->enabledDuringJob);
    EXPECT_FALSE(w->paintBoxShownDuringJob);
    EXPECT_TRUE(preview.isEnabled());
    EXPECT_TRUE(preview.PntBx->isVisible());

    // Failing to begin makes the job throw PrintJobError, and the window must still be enabled and
    // its paint box shown afterwards.
    inner.failBegin = true;
    EXPECT_THROW(preview.PrintPages(0, 0, QString(), 100, 0, 1), PrintJobError);
    EXPECT_TRUE(preview.isEnabled());
    EXPECT_TRUE(preview.PntBx->isVisible());
    // From the print button the error is shown, never thrown into the loop.
    acceptPrintDialogSoon();
    // Through the print button the same failure surfaces only as a message carrying the printer's
    // error text.
    preview.printClick();
    EXPECT_EQ(rec.messages(), QStringList({"printer offline"}));
}

TEST_F(Preview, PrintDialogWithAWayChoiceRereadsTheDocument)
{
    QFile f(QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/layout_print.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // A 26-row table, the header and 25 data rows, is expected to fill three sheets with the
    // fixture's layout.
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
    // With a way choice the preview builds a scene of its own from the layout text: a different
    // object with as many items as the host's scene, and a caption whose way name is empty.
    preview.BeginPrint(true, true);
    EXPECT_NE(preview.CurScene(), &scene);
    EXPECT_EQ(preview.CurScene()->ToolList()->Count(), scene.ToolList()->Count());
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("打印预览-[]"));
    EXPECT_EQ(p->sheets.size(), 3u);
    // A second job reads the document into the same scene afresh.
    TprintScene *own = preview.CurScene();
    acceptPrintDialogSoon();
    preview.BeginPrint(true, true);
    // The second job reuses that same scene, and its item count stays equal rather than doubling,
    // while the sheets accumulate from 3 to 6.
    EXPECT_EQ(preview.CurScene(), own);
    EXPECT_EQ(own->ToolList()->Count(), scene.ToolList()->Count());
    EXPECT_EQ(p->sheets.size(), 6u);
}

// An invoice over `rows` rows of three-decimal amounts: a grid of names and
// amounts (precision 2) with subtotals and the total, then sum items in
// figures and in words on every page.
std::unique_ptr<TprintScene> invoiceScene(int rows)
{
    TStringGrid *t = AddGridRec(QStringLiteral("明细"), rows + 1, 2);
    t->SetCells(0, 0, QStringLiteral("品名"));
    t->SetCells(1, 0, QStringLiteral("金额"));
    for (int r = 1; r <= rows; ++r) {
        t->SetCells(0, r, QStringLiteral("商品%1").arg(r));
        // Each amount is r × 1000 plus 0.005, so row 3 reads "3000.005"; shown to two decimals it
        // rounds up to "3000.01".
        t->SetCells(1, r, QStringLiteral("%1.005").arg(r * 1000));
    }
    auto scene = std::make_unique<TprintScene>(QStringLiteral("m"), 120, 160);
    auto *g = new TptGrid;
    g->SetGrid(QStringLiteral("明细"));
    // Ten rows per page split twelve rows over two pages, which the invoice tests assert.
    g->SetRowCount(10);
    g->SetGridHeadRow(1);
    g->SetGridHeadHeight(8);
    g->SetShowSum(true);
    g->SetShowTotal(true);
    g->SetShowBorder(true);
    g->SetSumText(QStringLiteral("本页小计"));
    g->SetTotalText(QStringLiteral("合计"));
    g->SetColCount(2);
    g->SetFont(TFont(QStringLiteral("DejaVu Sans"), 10));
    g->SetHeadFont(TFont(QStringLiteral("DejaVu Sans"), 10));
    for (int c = 0; c < 2; ++c) {
        TptGridColumn *col = g->GetColumn(c);
        col->SetField(c == 0 ? QStringLiteral("品名") : QStringLiteral("金额"));
        col->SetCaption(col->Field());
        col->SetWidth(50);
    }
    g->GetColumn(1)->SetPrecision(2);
    g->GetColumn(1)->SetSum(true);
    g->SetPrintRectMm(QRectF(10, 10, 100, 100), kScreen.PixelPerMmX, kScreen.PixelPerMmY);
    scene->ToolList()->Add(g);
    // Sum type 0 prints the total in figures and type 1 in words, one under the other at 115 mm
    // and 127 mm.
    for (const int sumType : {0, 1}) {
        auto *sum = new TptText;
        sum->SetTextSource(tsSum);
        sum->SetGrid(QStringLiteral("明细"));
        sum->SetField(QStringLiteral("金额"));
        sum->SetSumType(sumType);
        sum->SetFont(TFont(QStringLiteral("DejaVu Sans"), 10));
        sum->SetPrintRectMm(QRectF(10, 115 + 12 * sumType, 100, 10), kScreen.PixelPerMmX, kScreen.PixelPerMmY);
        scene->ToolList()->Add(sum);
    }
    return scene;
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // Waits up to 60 seconds; a timeout or non-zero exit is recorded as a test failure with the
    // standard error, but the output read so far is still returned.
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The job prints to a PDF file, and pdftotext reads each page back so the printed numbers can be
// checked as text.
TEST_F(Preview, OneInvoiceOneTotalOnPaper)
{
    auto scene = invoiceScene(12);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
    TFrmPreview preview(nullptr, std::make_unique<QtPrinterPort>(pdf));
    preview.SetInit(scene.get());
    ASSERT_EQ(preview.PageCount(), 2);
    EXPECT_EQ(preview.PrintPages(0, 0, QString(), 100, 0, 1), 2);
    // 12 amounts of n x 1000.005, each printed n x 1000.01: the grid's total,
    // the sum in figures and in words, on both pages.
    for (const int page : {1, 2}) {
        // The words string expected next is the same 78000.12 written out in words.
        const QString text = run(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                  QString::number(page), pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.contains(QStringLiteral("78000.12"))) << page << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("柒万捌仟元壹角贰分"))) << page << text.toStdString();
        // The twelve exact amounts sum to 78000 + 12 × 0.005 = 78000.06, but each is printed
        // rounded to 0.01, giving 78000 + 12 × 0.01 = 78000.12; the totals must add up what is
        // printed.
        EXPECT_FALSE(text.contains(QStringLiteral("78000.06"))) << page;              // the exact sum
        // Page 1 carries the figure once, from the sum item; page 2 adds the grid's total row, so
        // it carries it twice.
        EXPECT_EQ(text.count(QStringLiteral("78000.12")), page == 2 ? 2 : 1) << page; // with the total row
    }
    // Rounding happens only when printing: the table still holds the three-decimal amounts.
    const TStringGrid *t = FindTable(QStringLiteral("明细"));
    for (int r = 1; r <= 12; ++r)
        EXPECT_EQ(t->Cells(1, r), QStringLiteral("%1.005").arg(r * 1000)) << r;
}

// Mean grey of the 8 x 8 block at (x, y), 0..255.
int blockGrey(const QImage &img, int x, int y)
{
    // The caller must keep the whole block inside the image; pixel() is not clamped here. The
    // integer division truncates the mean.
    int sum = 0;
    for (int j = y; j < y + 8; ++j)
        for (int i = x; i < x + 8; ++i)
            sum += qGray(img.pixel(i, j));
    return sum / 64;
}

// How far two renderings of a page of about one size (a PDF's pages round
// their size up) differ: the 8 x 8 blocks of `a` whose grey is more than 32
// from that of every block of `b` within a pixel of it (so that rules one
// pixel apart match).
int differingBlocks(const QImage &a, const QImage &b)
{
    // The sizes may differ by at most 4 pixels in width and height together.
    EXPECT_LE(std::abs(a.width() - b.width()) + std::abs(a.height() - b.height()), 4);
    // Starting at 1 and stopping 9 short of the smaller size keeps each neighbour block, shifted
    // by -1 to +1, inside both images.
    const int w = std::min(a.width(), b.width()) - 9, h = std::min(a.height(), b.height()) - 9;
    int count = 0;
    for (int y = 1; y < h; y += 8)
        for (int x = 1; x < w; x += 8) {
            const int grey = blockGrey(a, x, y);
            int best = 255;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    best = std::min(best, std::abs(grey - blockGrey(b, x + dx, y + dy)));
            // A block counts as different only when even its closest neighbour in b is more than
            // 32 grey levels away.
            count += best > 32;
        }
    return count;
}

TEST_F(Preview, PreviewAndPrintDrawTheSamePages)
{
    auto scene = invoiceScene(12);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("job.pdf"));
    TFrmPreview preview(nullptr, std::make_unique<QtPrinterPort>(pdf));
    preview.SetInit(scene.get());
    std::vector<QImage> shown;
    for (int page = 1; page <= preview.PageCount(); ++page) {
        preview.GoToPage(page);
        shown.push_back(preview.PageImage());
    }
    ASSERT_EQ(shown.size(), 2u);
    // The host changes its data while the preview is open: the job prints
    // what the preview shows.
    TStringGrid *t = FindTable(QStringLiteral("明细"));
    for (int r = 1; r <= 12; ++r) {
        t->SetCells(0, r, QStringLiteral("WWWWWWWW%1").arg(r));
        t->SetCells(1, r, QStringLiteral("88888888.888"));
    }
    ASSERT_EQ(preview.PrintPages(0, 0, QString(), 100, 0, 1), 2);

    // The PDF is rasterised at the preview's own resolution, 3.78 × 25.4 ≈ 96 dpi, so pixels line
    // up block for block.
    const int dpi = int(std::lround(preview.Metrics().PixelPerMmX * 25.4));
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), pdf,
         dir.filePath(QStringLiteral("page"))});
    for (int page = 1; page <= 2; ++page) {
        // pdftoppm names each page after the given prefix, as "page-1.png" and "page-2.png" for
        // this two-page file.
        const QImage printed(dir.filePath(QStringLiteral("page-%1.png").arg(page)));
        ASSERT_FALSE(printed.isNull()) << page;
        // Two renderers of text: their antialiasing differs in a few blocks
        // of some 4,000, their ink does not.
        EXPECT_LE(differingBlocks(shown[std::size_t(page - 1)], printed), 30) << page;
    }
    // A page of the changed data differs in far more blocks.
    TFrmPreview changed(nullptr, std::make_unique<RecordingPrinter>());
    changed.SetInit(scene.get());
    EXPECT_GT(differingBlocks(changed.PageImage(), shown[0]), 100);
}

TEST_F(Preview, PrintDialogOpensAtItsClientSizeWithTheControlsWithin)
{
    RecordingPrinter printers({QStringLiteral("Office")});
    for (const bool way : {true, false}) {
        TFrmPrint dlg(printers);
        dlg.SetSelectWay(way);
        dlg.SetCountPages(5);
        if (!way) // as the preview shows it without the way band
            dlg.resize(dlg.width(), dlg.height() - 68);
        dlg.show();
        // With the way band the dialog is expected at 568 × 434; without it, 68 px shorter at 366.
        EXPECT_EQ(dlg.size(), QSize(568, way ? 434 : 366)) << way << " " << dlg.width() << "x" << dlg.height();
        expectControlsWithin(dlg, way ? "with the way band" : "without it");
    }
}

TEST_F(Preview, PrintDialogChoicesAndChecks)
{
    RecordingPrinter printers({QStringLiteral("Office"), QStringLiteral("Laser")});
    // The saved name "laser" is expected to select "Laser"; the title joins the module and way
    // names, and the last page defaults to the page count.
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
        // The start field takes digits only, so typing "a2b" leaves "2".
        QTest::keyClicks(dlg.EdtFrom, QStringLiteral("a2b"));
        EXPECT_EQ(dlg.EdtFrom->text(), QStringLiteral("2"));
        dlg.EdtTo->setText(QStringLiteral("6"));
        // A last page of 6 exceeds the 5 pages, so OK is refused with the range message and the
        // return state stays 0.
        dlg.BtnOkClick();
        EXPECT_EQ(dlg.ReturnState(), 0);
        EXPECT_EQ(rec.messages(), QStringList({PrintRangeMessage(5)}));
        dlg.EdtTo->setText(QStringLiteral("4"));
        // Combo entry 2 is expected to come back from Content() as 2, and the scale to stay at 100
        // with the printer as chosen.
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
    // Choosing the current page sets both ends of the range to page 3.
    current.RdoCurrent->click();
    current.BtnOkClick();
    EXPECT_EQ(current.FromPage(), 3);
    EXPECT_EQ(current.ToPage(), 3);

    // The recorded calls are cleared so that only the empty dialog's message is checked.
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
