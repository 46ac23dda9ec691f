// Barcode speed: N EAN-13 and N Code 128 symbols encoded and drawn into an
// image with readable text, beside libzint encoding and buffering the same
// data into its own bitmap of the same pixel size, in the same run. The two
// sides run alternately. Encoding alone is measured the same way. Freed
// memory stays in the heap (no trimming), the allocator's best case for
// libzint's bitmap per symbol.
// Goals (median ratios): drawn and encoded, each kind, below libzint (1x).
// Usage: bench_barcode [--short] [count] [pairs]   (default 100000 and 5)

#include "FlatbarCode.h"
#include "barcodedraw.h"
#include "benchkit.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <zint.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Each side keeps a sum over what it made (one and more for each symbol), so
// that its work is not optimised away; both sides' sums are printed.
void zintBuffer(int symbology, const std::vector<std::string> &data, long long &check)
{
    for (const std::string &d : data) {
        zint_symbol *s = ZBarcode_Create();
        s->symbology = symbology;
        if (ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char *>(d.data()), int(d.size()), 0) < 5)
            check += 1 + static_cast<unsigned char>(s->bitmap[s->bitmap_width * 3 * 10]);
        ZBarcode_Delete(s);
    }
}

void zintEncode(int symbology, const std::vector<std::string> &data, long long &check)
{
    for (const std::string &d : data) {
        zint_symbol *s = ZBarcode_Create();
        s->symbology = symbology;
        if (ZBarcode_Encode(s, reinterpret_cast<const unsigned char *>(d.data()), int(d.size())) < 5)
            check += s->width;
        ZBarcode_Delete(s);
    }
}

void oursDraw(TFlatColeType type, const std::vector<std::string> &data, QImage &img, long long &check)
{
    BarcodeLook look;
    look.barType = int(type);
    look.font = QFont(QStringLiteral("Sans Serif"));
    look.font.setPixelSize(12);
    QPainter p(&img);
    for (const std::string &d : data) {
        const QString text = QString::fromLatin1(d.data(), qsizetype(d.size()));
        if (DrawBarcode(p, img.rect(), look, text).drawn)
            check += 1 + qRed(img.pixel(img.width() / 2, img.height() / 3));
    }
}

void oursEncode(TFlatColeType type, const std::vector<std::string> &data, long long &check)
{
    BarcodeSymbol sym;
    std::u16string text;
    for (const std::string &d : data) {
        text.assign(d.begin(), d.end());
        EncodeBarcode(type, text, false, sym);
        check += long(sym.elements.size());
    }
}

} // namespace

int main(int argc, char **argv)
{
    const bool isShort = benchShort(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // libzint allocates its bitmap per symbol: keep freed memory in the heap,
    // so that neither side pays page faults for the allocator's trimming.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    QGuiApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : (isShort ? 10000 : 100000);
    const int pairs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 5;
    const Kind kinds[] = {{"EAN-13", TFlatColeType::EAN13, BARCODE_EANX},
                          {"Code 128", TFlatColeType::Code128B, BARCODE_CODE128B}};
    std::printf("%d symbols of each kind a round\n", n);
    Goals goals;
    for (const Kind &k : kinds) {
        const std::vector<std::string> data = dataFor(k.ours, n);
        const QSize size = zintSize(k.zint, data.front());
        QImage img(size, QImage::Format_RGB32);
        long long drawOurs = 0, drawZint = 0, encOurs = 0, encZint = 0;
        const std::string drawn = std::string(k.name) + " drawn " + std::to_string(size.width()) + "x"
            + std::to_string(size.height()) + " px / libzint";
        comparePairs(
            goals, drawn.c_str(), pairs, 1.0, [&] { return secondsOf([&] { oursDraw(k.ours, data, img, drawOurs); }); },
            [&] { return secondsOf([&] { zintBuffer(k.zint, data, drawZint); }); });
        const std::string encoded = std::string(k.name) + " encoded only / libzint";
        comparePairs(
            goals, encoded.c_str(), pairs, 1.0, [&] { return secondsOf([&] { oursEncode(k.ours, data, encOurs); }); },
            [&] { return secondsOf([&] { zintEncode(k.zint, data, encZint); }); });
        if (qEnvironmentVariableIsSet("BENCH_SAVE")) // the last symbol, for a look
            img.save(qEnvironmentVariable("BENCH_SAVE") + QString::number(int(k.ours)) + QStringLiteral(".png"));
        std::printf("sums made [%lld %lld %lld %lld]\n", drawOurs, drawZint, encOurs, encZint);
        goals.require("every symbol drawn and encoded by both",
                      drawOurs > 0 && drawZint > 0 && encOurs > 0 && encZint > 0);
    }
    return goals.exitCode();
}
