// Grid printing speed: a layout with one grid bound to a table of N rows
// (default 10,000; 1,000 with --short) planned and drawn page by page into a
// PDF, against a lean QPainter loop that draws the same texts with the same
// fonts at a point and each page's rules in one drawLines call, into the
// same kind of PDF. The two sides alternate; the median ratio is the goal.
// Also the peak memory that planning the job takes.
// Usage: bench_printout [--short] [rows] [folder]

#include "benchkit.h"
#include "pagerender.h"
#include "paging.h"
#include "pubUnit.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLine>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Pixels per millimetre at 96 dpi, about 3.78; the scene's rectangles and the grid's pen width are
// given in this scale.
const LayoutMetrics kScreen{96 / 25.4, 96 / 25.4};
const int kGridRows = 42; // head, 40 data rows, subtotal
// Column widths in mm; the lean loop uses the first three, which sum to 130, and pins the last
// column to the grid's right edge.
const double kWidths[4] = {60, 30, 40, 50};
const char *const kNames[4] = {"品名", "数量", "金额", "备注"};
// Largest median ratio of library time to lean time that passes; kPlanGoalMiB caps the peak memory
// that planning may add.
const double kGoal = 1.5;
const double kPlanGoalMiB = 50;

// Both sides write 300-dpi A4 pages with no margins, so pdf.width() and height() span the whole
// sheet and the two files are comparable.
void setUpPdf(QPdfWriter &pdf)
{
    pdf.setResolution(300);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
}

// Cell text depends only on column and row; row 5 gives 商品5, 5, 6.25 and 备注5.
QString cell(int col, int row)
{
    switch (col) {
    case 0:
        return QStringLiteral("商品%1").arg(row);
    case 1:
        return QString::number(row % 97);
    case 2:
        return QString::number(row * 1.25, 'f', 2);
    default:
        return QStringLiteral("备注%1").arg(row % 13);
    }
}

// Row 0 holds the column names and rows 1..rows the data, hence rows + 1; the table's name must
// match the one SetGrid binds in makeScene.
std::vector<TGridRec> makeTables(int rows)
{
    std::vector<TGridRec> tables;
    tables.push_back({QStringLiteral("明细"), std::make_unique<TStringGrid>(rows + 1, 4)});
    TStringGrid &t = *tables.back().Grid;
    for (int c = 0; c < 4; ++c)
        t.SetCells(c, 0, QString::fromUtf8(kNames[c]));
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < 4; ++c)
            t.SetCells(c, r, cell(c, r));
    return tables;
}

void makeScene(TprintScene &scene)
{
    // Only the grid is added, so it is the scene's item 0, which leanRun relies on when it casts
    // that item.
    scene.NewScene();
    auto *g = new TptGrid;
    g->SetGrid(QStringLiteral("明细"));
    g->SetRowCount(kGridRows);
    g->SetColCount(4);
    g->SetGridHeadRow(1);
    g->SetGridHeadHeight(8);
    g->SetShowSum(true);
    g->SetShowTotal(true);
    g->SetShowBorder(true);
    for (int c = 0; c < 4; ++c) {
        TptGridColumn *col = g->GetColumn(c);
        col->SetField(QString::fromUtf8(kNames[c]));
        col->SetCaption(QString::fromUtf8(kNames[c]));
        col->SetWidth(kWidths[c]);
        // Only the amount column gets two decimals, and only quantity and amount are summed, the
        // two subtotal columns the lean loop draws.
        col->SetPrecision(c == 2 ? 2 : -1);
        col->SetSum(c == 1 || c == 2);
    }
    g->SetPrintRectMm(QRectF(10, 10, 180, 270), kScreen.PixelPerMmX, kScreen.PixelPerMmY);
    scene.ToolList()->Add(g);
}

// The library's side: plan the job, then draw every page of it.
double layoutRun(const TprintScene &scene, const std::vector<TGridRec> &tables, const QString &file, int *pagesOut)
{
    return secondsOf([&] {
        // Planning sits inside the timed block, so the library pays for paging as well as drawing;
        // ending the painter inside it also times the PDF's final write.
        const PrintPlan plan = PlanPrintJob(scene, tables);
        QPdfWriter pdf(file);
        setUpPdf(pdf);
        QPainter p(&pdf);
        for (int page = 1; page <= plan.pageCount; ++page) {
            if (page > 1)
                pdf.newPage();
            DrawPage(scene, plan, page, p, RenderContext{kScreen, 1.0, QRect(0, 0, pdf.width(), pdf.height())});
        }
        p.end();
        *pagesOut = plan.pageCount;
    });
}

// The lean loop: the same texts, ready before the clock starts, in the
// same fonts at their points, and each page's rules in one drawLines call.
double leanRun(const TprintScene &scene, const std::vector<TGridRec> &tables, int pages, const QString &file)
{
    const auto &grid = static_cast<const TptGrid &>(*scene.ToolList()->GetItem(0));
    const TStringGrid &t = *tables.front().Grid;
    const int rows = t.RowCount() - 1;
    const int capacity = kGridRows - 2;
    // Per page: the subtotals of the two summed columns; the total last.
    std::vector<std::array<QString, 2>> subtotals(static_cast<std::size_t>(pages));
    std::array<QString, 2> totals;
    {
        // Amounts are summed as whole cents through llround so repeated 1.25 steps add exactly;
        // rows 1 to 40 give page one 820 and 1025.00.
        long long qty = 0, cents = 0, allQty = 0, allCents = 0;
        for (int r = 1; r <= rows; ++r) {
            const long long q = t.Cells(1, r).toLongLong();
            const long long c = std::llround(t.Cells(2, r).toDouble() * 100);
            qty += q;
            cents += c;
            allQty += q;
            allCents += c;
            // A page's subtotal closes at every 40th row or at the last one; with 100 rows, the
            // pages get rows 1 to 40, 41 to 80 and 81 to 100.
            if (r % capacity == 0 || r == rows) {
                const std::size_t page = std::size_t((r - 1) / capacity);
                // Skips data pages beyond the plan's page count; pages that got no rows fall back
                // to zeros below.
                if (page < subtotals.size())
                    subtotals[page] = {QString::number(qty), QString::number(cents / 100.0, 'f', 2)};
                qty = cents = 0;
            }
        }
        for (auto &s : subtotals)
            if (s[0].isEmpty())
                s = {QStringLiteral("0"), QStringLiteral("0.00")};
        totals = {QString::number(allQty), QString::number(allCents / 100.0, 'f', 2)};
    }
    const QString captions[4] = {QString::fromUtf8(kNames[0]), QString::fromUtf8(kNames[1]),
                                 QString::fromUtf8(kNames[2]), QString::fromUtf8(kNames[3])};
    // Sums and captions are prepared before this point, so only drawing and writing are timed.
    return secondsOf([&] {
        QPdfWriter pdf(file);
        setUpPdf(pdf);
        QPainter p(&pdf);
        const double ppm = 300 / 25.4;
        const QRectF mm = grid.PrintRectMm(kScreen.PixelPerMmX, kScreen.PixelPerMmY);
        const int left = int(std::lround(mm.left() * ppm)), top = int(std::lround(mm.top() * ppm));
        const int right = int(std::lround(mm.right() * ppm)), bottom = int(std::lround(mm.bottom() * ppm));
        const int headH = int(std::lround(8 * ppm));
        // For a 10..190 by 10..280 mm rect this is about 118..2244 by 118..3307 px, a 94 px head,
        // and rowH = (3307 − 118 − 94) / 41 = 75 px, truncated.
        const int rowH = (bottom - top - headH) / (kGridRows - 1);
        // One millimetre of padding, 12 px, inside a cell's left edge.
        const int inset = int(std::lround(ppm));
        QFont headFont = grid.HeadFont().toQFont();
        // Font heights are converted from screen pixels to the 300-dpi device so the text matches
        // what the library draws.
        headFont.setPixelSize(TargetFontHeight(grid.HeadFont(), kScreen.PixelPerMmY, ppm, 1.0));
        QFont dataFont = grid.Font().toQFont();
        dataFont.setPixelSize(TargetFontHeight(grid.Font(), kScreen.PixelPerMmY, ppm, 1.0));
        const QFontMetrics headMetrics(headFont, &pdf);
        const QFontMetrics dataMetrics(dataFont, &pdf);
        int xs[5];
        xs[0] = left;
        for (int c = 0; c < 4; ++c)
            xs[c + 1] = c == 3 ? right : xs[c] + int(std::lround(kWidths[c] * ppm));
        // Offset from a row's top that centres the data font's line box vertically in the row.
        const int baseline = rowH / 2 - dataMetrics.height() / 2 + dataMetrics.ascent();
        QPen rulePen = grid.Pen();
        // The pen width is in screen pixels; through millimetres it becomes device pixels, so a 1
        // px pen is drawn 3 px wide.
        rulePen.setWidth(int(std::lround(rulePen.width() / kScreen.PixelPerMmX * ppm)));
        std::vector<QLine> rules;
        int row = 1;
        for (int page = 1; page <= pages; ++page) {
            if (page > 1)
                pdf.newPage();
            rules.clear();
            rules.emplace_back(left, top, right, top);
            int y0 = top, y1 = top + headH;
            // Closes the current row with its bottom rule and five column rules from y0 to y1,
            // then advances one data row; the first call closes the head.
            auto rule = [&] {
                rules.emplace_back(left, y1, right, y1);
                for (const int x : xs)
                    rules.emplace_back(x, y0, x, y1);
                y0 = y1;
                y1 += rowH;
            };
            auto data = [&](int c, const QString &text) { p.drawText(QPoint(xs[c] + inset, y0 + baseline), text); };
            p.setPen(Qt::black);
            p.setFont(headFont);
            for (int c = 0; c < 4; ++c) {
                const int w = headMetrics.horizontalAdvance(captions[c]);
                // Half the cell's inner width; the caption starts w / 2 left of that midpoint, so
                // it is centred.
                const int p2 = (xs[c + 1] - xs[c] - 2 * inset) / 2;
                p.drawText(QPoint(xs[c] + inset + p2 - w / 2,
                                  y0 + headH / 2 - headMetrics.height() / 2 + headMetrics.ascent()),
                           captions[c]);
            }
            rule();
            p.setFont(dataFont);
            const bool last = page == pages;
            const int held = std::clamp(rows - (page - 1) * capacity, 0, capacity);
            // Other pages show 40 slots; the last shows its held rows, or 39 slots when it holds
            // none or all 40, leaving room for the total; slots past held get only rules.
            const int shown = !last ? capacity : (held == 0 || held == capacity) ? capacity - 1 : held;
            for (int r = 0; r < shown; ++r) {
                if (r < held) {
                    for (int c = 0; c < 4; ++c)
                        data(c, t.Cells(c, row));
                    ++row;
                }
                rule();
            }
            // Each page ends with its own subtotal line; only the last adds the grand total.
            const std::array<QString, 2> &sub = subtotals[std::size_t(page - 1)];
            data(0, QStringLiteral("本页小计"));
            data(1, sub[0]);
            data(2, sub[1]);
            rule();
            if (last) {
                data(0, QStringLiteral("合计"));
                data(1, totals[0]);
                data(2, totals[1]);
                rule();
            }
            // Rules are drawn after all text on the page, in one drawLines call with the scaled
            // pen.
            p.setPen(rulePen);
            p.drawLines(rules.data(), int(rules.size()));
        }
        p.end();
    });
}

double residentMiB()
{
    // Returns the current resident size, read in kB after VmRSS:, in MiB; -1 when the file or line
    // is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QGuiApplication is built, so the run needs no display unless a platform is
    // already chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool isShort = benchShort(argc, argv);
    QGuiApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : isShort ? 1000 : 10000;
    QTemporaryDir tmp;
    // PDFs written to a given folder remain after the run; the temporary folder is removed at
    // exit.
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    const QString layoutFile = QDir(dir).filePath(QStringLiteral("layout.pdf"));
    const QString leanFile = QDir(dir).filePath(QStringLiteral("lean.pdf"));
    Goals goals;

    const std::vector<TGridRec> tables = makeTables(rows);
    TprintScene scene(QStringLiteral("bench"), 210, 297);
    makeScene(scene);

    // The plan alone, first: the peak it adds to the process.
    const double before = peakResidentMiB();
    // The plan is measured before any drawing, so the peak rise belongs to it and not to the PDF
    // runs.
    const double residentBefore = residentMiB();
    int pages = 0;
    {
        // Scoped so the plan is freed; the resident figure is read while it is still held.
        const PrintPlan plan = PlanPrintJob(scene, tables);
        pages = plan.pageCount;
        std::printf("plan: %d pages, resident %.1f MiB more\n", pages, residentMiB() - residentBefore);
    }
    // Clamped at zero, since the peak need not rise if earlier work already reached it.
    const double planPeak = std::max(0.0, peakResidentMiB() - before);

    std::printf("rows %d, pages %d\n", rows, pages);
    // pages is captured by reference, so each lean run draws the plan's page count; the library
    // side rewrites it on every run.
    comparePairs(
        goals, "grid to PDF / lean QPainter loop (median)", isShort ? 5 : 7, kGoal,
        [&] { return layoutRun(scene, tables, layoutFile, &pages); },
        [&] { return leanRun(scene, tables, pages, leanFile); });
    // Sizes of the files left by the last pair.
    std::printf("PDF bytes: layout %lld, lean %lld\n", QFileInfo(layoutFile).size(), QFileInfo(leanFile).size());
    goals.atMost("peak memory of the plan", planPeak, kPlanGoalMiB, "MiB");
    return goals.exitCode();
}
