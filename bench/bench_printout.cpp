// Grid printing speed: a layout with one grid bound to a table of N rows
// (default 10,000) rendered page by page into a PDF, beside a bare QPainter
// loop that draws the same cell texts and rules into the same kind of PDF.
// Usage: bench_printout [rows] [folder]

#include "pagerender.h"
#include "paging.h"
#include "pubUnit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const LayoutMetrics kScreen{96 / 25.4, 96 / 25.4};
const int kGridRows = 42; // head, 40 data rows, subtotal
const double kWidths[4] = {60, 30, 40, 50};

void setUpPdf(QPdfWriter &pdf)
{
    pdf.setResolution(300);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
}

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

double layoutRun(int rows, const QString &file, int *pagesOut)
{
    ClearGridRecs();
    TStringGrid *t = AddGridRec(QStringLiteral("明细"), rows + 1, 4);
    const char *names[4] = {"品名", "数量", "金额", "备注"};
    for (int c = 0; c < 4; ++c)
        t->SetCells(c, 0, QString::fromUtf8(names[c]));
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < 4; ++c)
            t->SetCells(c, r, cell(c, r));

    TprintScene scene(QStringLiteral("bench"), 210, 297);
    scene.NewScene();
    auto *g = new TptGrid;
    g->SetGrid(QStringLiteral("明细"));
    g->SetRowCount(kGridRows);
    g->SetColCount(4);
    g->SetGridHeadRow(1);
    g->SetGridHeadHeight(8);
    g->SetShowSum(true);
    g->SetShowTotal(true);
    for (int c = 0; c < 4; ++c) {
        TptGridColumn *col = g->GetColumn(c);
        col->SetField(QString::fromUtf8(names[c]));
        col->SetCaption(QString::fromUtf8(names[c]));
        col->SetWidth(kWidths[c]);
        col->SetPrecision(c == 2 ? 2 : -1);
        col->SetSum(c == 1 || c == 2);
    }
    g->SetPrintRectMm(QRectF(10, 10, 180, 270), kScreen.PixelPerMmX, kScreen.PixelPerMmY);
    scene.ToolList()->Add(g);

    QElapsedTimer timer;
    timer.start();
    const int pages = std::max(1, ComputePageCount(scene));
    PrepareItemRows(scene);
    QPdfWriter pdf(file);
    setUpPdf(pdf);
    QPainter p(&pdf);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            pdf.newPage();
        SeedItemRows(scene, page);
        DrawPage(scene, p, 1.0, page, pages, QRect(0, 0, pdf.width(), pdf.height()), kScreen);
    }
    p.end();
    *pagesOut = pages;
    ClearGridRecs();
    return timer.elapsed() / 1000.0;
}

// The same texts and rules drawn directly.
double bareRun(int rows, int pages, const QString &file)
{
    QElapsedTimer timer;
    timer.start();
    QPdfWriter pdf(file);
    setUpPdf(pdf);
    QPainter p(&pdf);
    const double ppm = 300 / 25.4;
    const int left = int(10 * ppm), top = int(10 * ppm), width = int(180 * ppm), height = int(270 * ppm);
    const int headH = int(8 * ppm);
    const int rowH = (height - headH) / (kGridRows - 1);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(int(12 * 300 / 96.0));
    p.setFont(f);
    int xs[5];
    xs[0] = left;
    for (int c = 0; c < 4; ++c)
        xs[c + 1] = c == 3 ? left + width : xs[c] + int(kWidths[c] * ppm);
    const char *names[4] = {"品名", "数量", "金额", "备注"};
    int row = 1;
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            pdf.newPage();
        int y = top;
        auto rule = [&](int y1) {
            p.drawLine(left, y1, left + width, y1);
            for (const int x : xs)
                p.drawLine(x, y, x, y1);
        };
        p.drawLine(left, top, left + width, top);
        for (int c = 0; c < 4; ++c)
            p.drawText(QRect(xs[c], y, xs[c + 1] - xs[c], headH), Qt::AlignCenter, QString::fromUtf8(names[c]));
        rule(y + headH);
        y += headH;
        for (int r = 0; r < kGridRows - 1; ++r) {
            if (r < kGridRows - 2 && row <= rows) {
                for (int c = 0; c < 4; ++c)
                    p.drawText(QRect(xs[c], y, xs[c + 1] - xs[c], rowH), Qt::AlignLeft | Qt::AlignVCenter, cell(c, row));
                ++row;
            } else if (r == kGridRows - 2) {
                p.drawText(QRect(xs[0], y, xs[1] - xs[0], rowH), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("本页小计"));
            }
            rule(y + rowH);
            y += rowH;
        }
    }
    p.end();
    return timer.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir tmp;
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    int pages = 0;
    const double layout = layoutRun(rows, QDir(dir).filePath(QStringLiteral("layout.pdf")), &pages);
    const double bare = bareRun(rows, pages, QDir(dir).filePath(QStringLiteral("bare.pdf")));
    std::printf("rows %d, pages %d\n", rows, pages);
    std::printf("layout grid to PDF: %.3f s (%lld bytes)\n", layout,
                QFileInfo(QDir(dir).filePath(QStringLiteral("layout.pdf"))).size());
    std::printf("bare QPainter loop: %.3f s (%lld bytes)\n", bare,
                QFileInfo(QDir(dir).filePath(QStringLiteral("bare.pdf"))).size());
    std::printf("ratio: %.2fx (goal at most 1.5x)\n", bare > 0 ? layout / bare : 0.0);
    return 0;
}
