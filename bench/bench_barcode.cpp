// Barcode speed: N EAN-13 and N Code 128 symbols encoded and drawn into an
// image with readable text, beside libzint encoding and buffering the same
// data into its own bitmap of the same pixel size, in the same run. Both
// sides run in alternating rounds; the best round of each counts, so that
// load from other programs hits both alike. Encoding alone is measured the
// same way. Freed memory stays in the heap (no trimming), the allocator's
// best case for libzint's bitmap per symbol.
// Usage: bench_barcode [count] [rounds]   (default 100000 and 3)

#include "FlatbarCode.h"
#include "barcodedraw.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <zint.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Kind {
    const char *name;
    TFlatColeType ours;
    int zint;
};

std::vector<std::string> dataFor(TFlatColeType type, int n)
{
    std::vector<std::string> data;
    data.reserve(std::size_t(n));
    char buf[32];
    for (int i = 0; i < n; ++i) {
        if (type == TFlatColeType::EAN13)
            std::snprintf(buf, sizeof buf, "690%09d", i * 7919 % 1000000000);
        else
            std::snprintf(buf, sizeof buf, "VM-%06d-x", i);
        data.emplace_back(buf);
    }
    return data;
}

// zint's bitmap size for the first symbol, so that both fill the same pixels.
QSize zintSize(int symbology, const std::string &first)
{
    zint_symbol *s = ZBarcode_Create();
    s->symbology = symbology;
    ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char *>(first.data()), int(first.size()), 0);
    const QSize size(s->bitmap_width, s->bitmap_height);
    ZBarcode_Delete(s);
    return size;
}

double timed(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

struct Side {
    double best = 1e300;
    long long check = 0; // keeps the work from being optimised away
};

void zintBuffer(int symbology, const std::vector<std::string> &data, Side &side)
{
    side.best = std::min(side.best, timed([&] {
        for (const std::string &d : data) {
            zint_symbol *s = ZBarcode_Create();
            s->symbology = symbology;
            if (ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char *>(d.data()), int(d.size()), 0) < 5)
                side.check += static_cast<unsigned char>(s->bitmap[s->bitmap_width * 3 * 10]);
            ZBarcode_Delete(s);
        }
    }));
}

void zintEncode(int symbology, const std::vector<std::string> &data, Side &side)
{
    side.best = std::min(side.best, timed([&] {
        for (const std::string &d : data) {
            zint_symbol *s = ZBarcode_Create();
            s->symbology = symbology;
            if (ZBarcode_Encode(s, reinterpret_cast<const unsigned char *>(d.data()), int(d.size())) < 5)
                side.check += s->width;
            ZBarcode_Delete(s);
        }
    }));
}

void oursDraw(TFlatColeType type, const std::vector<std::string> &data, QImage &img, Side &side)
{
    BarcodeLook look;
    look.barType = int(type);
    look.font = QFont(QStringLiteral("Sans Serif"));
    look.font.setPixelSize(12);
    QPainter p(&img);
    side.best = std::min(side.best, timed([&] {
        for (const std::string &d : data) {
            const QString text = QString::fromLatin1(d.data(), qsizetype(d.size()));
            if (DrawBarcode(p, img.rect(), look, text).drawn)
                side.check += qRed(img.pixel(img.width() / 2, img.height() / 3));
        }
    }));
}

void oursEncode(TFlatColeType type, const std::vector<std::string> &data, Side &side)
{
    BarcodeSymbol sym;
    std::u16string text;
    side.best = std::min(side.best, timed([&] {
        for (const std::string &d : data) {
            text.assign(d.begin(), d.end());
            EncodeBarcode(type, text, false, sym);
            side.check += long(sym.elements.size());
        }
    }));
}

void line(const char *name, const char *what, int n, const Side &ours, const Side &zint)
{
    std::printf("%-8s %-22s ours %8.1f ms (%5.2f us each)   libzint %8.1f ms (%5.2f us each)   ours/libzint %.2f\n",
                name, what, ours.best, ours.best * 1000 / n, zint.best, zint.best * 1000 / n, ours.best / zint.best);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // libzint allocates its bitmap per symbol: keep freed memory in the heap,
    // so that neither side pays page faults for the allocator's trimming.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    QGuiApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const Kind kinds[] = {{"EAN-13", TFlatColeType::EAN13, BARCODE_EANX},
                          {"Code 128", TFlatColeType::Code128B, BARCODE_CODE128B}};
    std::printf("%d symbols of each kind, best of %d alternating rounds\n", n, rounds);
    double oursTotal = 0, zintTotal = 0;
    for (const Kind &k : kinds) {
        const std::vector<std::string> data = dataFor(k.ours, n);
        const QSize size = zintSize(k.zint, data.front());
        QImage img(size, QImage::Format_RGB32);
        Side drawOurs, drawZint, encOurs, encZint;
        for (int r = 0; r < rounds; ++r) {
            zintBuffer(k.zint, data, drawZint);
            oursDraw(k.ours, data, img, drawOurs);
            oursEncode(k.ours, data, encOurs);
            zintEncode(k.zint, data, encZint);
        }
        char what[64];
        std::snprintf(what, sizeof what, "drawn %dx%d px", size.width(), size.height());
        line(k.name, what, n, drawOurs, drawZint);
        line(k.name, "encoded only", n, encOurs, encZint);
        oursTotal += drawOurs.best;
        zintTotal += drawZint.best;
        if (qEnvironmentVariableIsSet("BENCH_SAVE")) // the last symbol, for a look
            img.save(qEnvironmentVariable("BENCH_SAVE") + QString::number(int(k.ours)) + QStringLiteral(".png"));
        std::fprintf(stderr, "[%lld %lld %lld %lld]\n", drawOurs.check, drawZint.check, encOurs.check, encZint.check);
    }
    std::printf("both drawn: ours %.1f ms, libzint %.1f ms, ours/libzint %.2f (goal: below 1)\n", oursTotal, zintTotal,
                oursTotal / zintTotal);
    return 0;
}
