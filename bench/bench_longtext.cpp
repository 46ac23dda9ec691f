// Long texts on a page: a spread caption beside the same caption unspread
// (drawn into a 300-dpi page image), and a Code 128 text of 10 MB drawn into
// a PDF, which must be refused in little memory and time.
// Usage: bench_longtext [--short]

#include "benchkit.h"

#include "pagerender.h"
#include "paging.h"
#include "pubUnit.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const LayoutMetrics kScreen{96 / 25.4, 96 / 25.4};

// A scene of one item over a 190 x 20 mm box.
template <typename Item>
Item *oneItem(TprintScene &scene)
{
    scene.NewScene();
    auto *item = new Item;
    item->SetPrintRectMm(QRectF(10, 10, 190, 20), kScreen.PixelPerMmX, kScreen.PixelPerMmY);
    scene.ToolList()->Add(item);
    return item;
}

QString caption(int length)
{
    QString text;
    text.reserve(length);
    const QString pattern = QStringLiteral("发票明细 Invoice 12345，");
    while (text.size() < length)
        text += pattern;
    text.truncate(length);
    return text;
}

double drawCaption(const QString &text, bool spread)
{
    TprintScene scene(QStringLiteral("bench"), 210, 297);
    auto *item = oneItem<TptText>(scene);
    item->SetCaption(text);
    item->SetAutoSpace(spread);
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    return secondsOf([&] {
        QPainter p(&page);
        DrawPage(scene, PlanPrintJob(scene, {}), 1, p, RenderContext{kScreen, 1.0, page.rect()});
    });
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = benchShort(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Goals goals;

    // First, so that the peak memory is this drawing's.
    {
        const int length = 10 * 1000 * 1000;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("barcode.pdf"));
        TprintScene scene(QStringLiteral("bench"), 210, 297);
        auto *item = oneItem<TptBarCode>(scene);
        item->SetBarType(6); // Code 128 B
        item->SetCaption(QString(length, QLatin1Char('A')));
        const double seconds = secondsOf([&] {
            QPdfWriter pdf(file);
            pdf.setResolution(1200);
            pdf.setPageSize(QPageSize(QPageSize::A4));
            QPainter p(&pdf);
            DrawPage(scene, PlanPrintJob(scene, {}), 1, p,
                     RenderContext{kScreen, 1.0, QRect(0, 0, pdf.width(), pdf.height())});
        });
        std::printf("Code 128 text of %d characters to a 1200-dpi PDF: %.3f s, file %lld bytes\n", length, seconds,
                    QFileInfo(file).size());
        goals.atMost("peak resident memory, 10 MB Code 128 text refused", peakResidentMiB(), 300, "MiB");
        goals.atMost("time of the refused 10 MB Code 128 text", seconds, 2, "s");
        goals.atMost("PDF of the refused barcode (no bars)", double(QFileInfo(file).size()) / 1024, 64, "KiB");
    }

    const int length = quick ? 100 * 1000 : 1000 * 1000;
    const QString text = caption(length);
    std::printf("caption of %d characters in a 190 x 20 mm box at 300 dpi\n", length);
    comparePairs(
        goals, "spread caption / the same caption unspread", quick ? 5 : 5, 3.0,
        [&] { return drawCaption(text, true); }, [&] { return drawCaption(text, false); });
    return goals.exitCode();
}
