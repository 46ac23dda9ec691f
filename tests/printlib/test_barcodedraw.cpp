// Barcode pictures on a painter: zbarimg reads what is drawn at 300 dpi,
// the picture's bands, margins, readable text and turns, exact bars at any
// resolution, and the marked box of a text that cannot be encoded.

#include "FlatbarCode.h"
#include "barcodedraw.h"
#include "ttext.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using T = TFlatColeType;

// 300 dots per inch over 0.0254 metres per inch is 11811.02, truncated, so the saved PNG carries
// 300 dpi.
constexpr int kDotsPerMeter300 = 11811; // 300 dpi

// A fixed pixel size makes text height and digit widths independent of the screen's dpi, so the
// pixel positions the tests expect do not move.
BarcodeLook lookOf(T type, bool checksum = false)
{
    BarcodeLook look;
    look.barType = int(type);
    look.checksum = checksum;
    look.font = QFont(QStringLiteral("Sans Serif"));
    look.font.setPixelSize(12);
    return look;
}

// A white 300-dpi page with the barcode drawn at `mmPerPixel` millimetres per
// picture pixel, turned as the look says, inside a quiet margin.
QImage page300(const BarcodeLook &look, const QString &text, double mmPerPixel = 0.33)
{
    QSize pic = BarcodePictureSize(look, text);
    // Rotations 1 and 3 are quarter turns, so the target box takes the picture's height as its
    // width.
    if (look.rotation % 2 == 1)
        pic.transpose();
    const double px = mmPerPixel * 300 / 25.4;
    const int margin = 60;
    const QRect target(margin, margin, int(std::lround(pic.width() * px)), int(std::lround(pic.height() * px)));
    QImage img(target.width() + 2 * margin, target.height() + 2 * margin, QImage::Format_RGB32);
    img.setDotsPerMeterX(kDotsPerMeter300);
    img.setDotsPerMeterY(kDotsPerMeter300);
    img.fill(Qt::white);
    QPainter p(&img);
    EXPECT_TRUE(DrawBarcode(p, target, look, text).drawn);
    return img;
}

// What zbarimg reads in the image, one symbol per line.
QString zbarRead(const QImage &img)
{
    // The PNG lives in a temporary directory removed when the function returns. With --raw,
    // zbarimg prints only the decoded data, one line per symbol, and -q stops its summary;
    // trailing whitespace is trimmed.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.png"));
    EXPECT_TRUE(img.save(file));
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    EXPECT_TRUE(p.waitForFinished(30000)) << "zbarimg did not finish";
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Every symbology zbar reads; it reads no 2 of 5 but interleaved, no MSI,
// POSTNET or lone add-on.
struct ZbarCase {
    T type;
    const char *text;
    bool checksum;
    const char *read; // what zbar reports
};

void PrintTo(const ZbarCase &c, std::ostream *os) { *os << BarTypeName(int(c.type)).caption << " \"" << c.text << '"'; }

class ReadByZbar : public ::testing::TestWithParam<ZbarCase> {};

// Each case must read the same at all four rotations.
TEST_P(ReadByZbar, DecodesToTheText)
{
    const ZbarCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    for (int rotation = 0; rotation < 4; ++rotation) {
        BarcodeLook look = lookOf(c.type, c.checksum);
        look.rotation = rotation;
        EXPECT_EQ(zbarRead(page300(look, text)).toStdString(), c.read) << "rotation " << rotation;
    }
}

// zbar shows Code 39's check character. C 12 + O 24 + D 13 + E 14 + − 36 + 3 + 9 = 111, and 111
// mod 43 = 25, which is P. EAN-128 check digits are read too: "1234" gives 8 (4 × 3 + 3 + 2 × 3 +
// 1 = 22), and five digits gain a leading 0. Code128A "Abc1" reads "A1" because lower case is
// outside set A.
INSTANTIATE_TEST_SUITE_P(
    Barcode, ReadByZbar,
    ::testing::Values(ZbarCase{T::Code25IL, "12345", false, "012345"},
                      ZbarCase{T::Code25IL, "20241216", false, "20241216"},
                      ZbarCase{T::Code39, "code-39", true, "CODE-39P"},
                      ZbarCase{T::Code39Ext, "Ab", false, "A+B"},
                      ZbarCase{T::Code128A, "ABC_12", false, "ABC_12"},
                      ZbarCase{T::Code128A, "Abc1", false, "A1"},
                      ZbarCase{T::Code128B, "Hello, world~", false, "Hello, world~"},
                      ZbarCase{T::Code128C, "12345", false, "012345"},
                      ZbarCase{T::Code93, "test93", false, "TEST93"},
                      ZbarCase{T::Code93Ext, "Ab c", false, "Ab c"},
                      ZbarCase{T::Codabar, "40156", false, "A40156B"},
                      ZbarCase{T::Codabar, "A12-3B", false, "A12-3B"},
                      ZbarCase{T::EAN8, "1234567", false, "12345670"},
                      ZbarCase{T::EAN13, "5901234123450", false, "5901234123457"},
                      ZbarCase{T::EAN13, "01234567", false, "0123456700000"},
                      ZbarCase{T::UPC_A, "03600029145", false, "0036000291452"},
                      // zbar reports UPC-E in its UPC-A form; it reads no number system 1.
                      ZbarCase{T::UPC_EODD, "425261", false, "0042100005264"},
                      ZbarCase{T::EAN128A, "1234", false, "1234"},
                      ZbarCase{T::EAN128B, "12", true, "123"},
                      ZbarCase{T::EAN128C, "1234", true, "012348"}));

// --- the picture in its own pixels

// The picture drawn at one device pixel per picture pixel on `ground`.
QImage picture1(const BarcodeLook &look, const QString &text, QColor ground = Qt::red)
{
    QSize size = BarcodePictureSize(look, text);
    if (look.rotation % 2 == 1)
        size.transpose();
    QImage img(size, QImage::Format_RGB32);
    img.fill(ground);
    QPainter p(&img);
    DrawBarcode(p, img.rect(), look, text);
    return img;
}

// Ink counts as a bar only when all three channels are under 60, so blue text and red or yellow
// grounds are not taken for bars.
bool dark(QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60; }

// Columns of row y that are bars.
std::vector<int> barColumns(const QImage &img, int y)
{
    std::vector<int> xs;
    for (int x = 0; x < img.width(); ++x)
        if (dark(img.pixel(x, y)))
            xs.push_back(x);
    return xs;
}

// Code 128 "AB" has start, A, B and check at 11 modules each plus a 13-module stop: 57. Without
// text, the height is 40 with bars in rows 5 to 34. With text, the bars run to row 39 and the font
// height is added. EAN keeps 2 × one + 2 columns for the first digit, and only half the font
// height is added because the digits cut into the bars.
TEST(BarcodePicture, BandsMarginsAndSize)
{
    // The metrics come from the same font lookOf sets, so the expected widths match what
    // DrawBarcode measures.
    const QFontMetrics fm = [] {
        BarcodeLook l = lookOf(T::EAN13);
        return QFontMetrics(l.font);
    }();
    const int one = fm.horizontalAdvance(QLatin1Char('1'));
    const struct {
        T type;
        const char *text;
        bool showText;
        int left;        // first bar column
        int barsWidth;   // from the first bar to the end of the elements
        int rightMargin; // after the elements
        int barsBottom;  // last row of the full bars + 1
        int height;
    } cases[] = {
        {T::Code128B, "AB", false, 5, 11 * 5 + 2, 5, 35, 40},
        {T::Code128B, "AB", true, 5, 11 * 5 + 2, 5, 40, 40 + fm.height()},
        {T::Code39, "", false, 5, 12 + 1 + 12, 5, 35, 40}, // start, gap, stop
        {T::EAN13, "", false, 2 * one + 2, 95, 5, 35, 40},
        {T::EAN13, "", true, 2 * one + 2, 95, 2 * one + 2, 40, 40 + fm.height() / 2},
        {T::UPC_EODD, "", true, 2 * one + 2, 51, 2 * one + 2, 40, 40 + fm.height() / 2},
        {T::UPC_S5, "12345", false, 5, 47, 5, 35, 40},
    };
    for (const auto &c : cases) {
        BarcodeLook look = lookOf(c.type);
        look.showText = c.showText;
        const QImage img = picture1(look, QString::fromLatin1(c.text));
        const std::string what = std::string(BarTypeName(int(c.type)).caption) + (c.showText ? " text" : "");
        EXPECT_EQ(img.width(), c.left + c.barsWidth + c.rightMargin) << what;
        EXPECT_EQ(img.height(), c.height) << what;
        // The top band is background over the whole width; the bars start below it.
        EXPECT_TRUE(barColumns(img, 4).empty()) << what;
        const std::vector<int> bars = barColumns(img, 5);
        ASSERT_FALSE(bars.empty()) << what;
        EXPECT_EQ(bars.front(), c.left) << what;
        EXPECT_EQ(bars.back(), c.left + c.barsWidth - 1) << what;
        EXPECT_TRUE(dark(img.pixel(c.left, c.barsBottom - 1))) << what;
        // With text shown the bars reach the last row, so there is no row below them to test.
        if (c.barsBottom < img.height()) {
            EXPECT_FALSE(dark(img.pixel(c.left, c.barsBottom))) << what;
        }
        // The margins are background.
        EXPECT_EQ(img.pixel(c.left - 1, 20), qRgb(255, 255, 255)) << what;
        EXPECT_EQ(img.pixel(img.width() - 1, 20), qRgb(255, 255, 255)) << what;
    }
}

TEST(BarcodePicture, EanDigitsCutIntoTheBarsAndTheGuardsStayLonger)
{
    BarcodeLook look = lookOf(T::EAN13);
    look.textColor = Qt::blue;
    const QImage img = picture1(look, QStringLiteral("5901234123457"));
    const int one = QFontMetrics(look.font).horizontalAdvance(QLatin1Char('1'));
    const int L = 2 * one + 2;
    // Data bars stop where the digit box starts, half a font height above the bars' bottom at row
    // 40; the guards alone reach row 39.
    const int boxTop = 40 - QFontMetrics(look.font).height() / 2;
    // Guards: columns L, L + 2 (start), L + 46, L + 48 (centre), L + 92, L + 94 (end).
    for (int g : {0, 2, 46, 48, 92, 94})
        EXPECT_TRUE(dark(img.pixel(L + g, 39))) << "guard " << g;
    // A data bar ends where the digits' box begins.
    const int dataBar = barColumns(img, 5)[3]; // the first bar of digit 2
    EXPECT_TRUE(dark(img.pixel(dataBar, boxTop - 1)));
    EXPECT_FALSE(dark(img.pixel(dataBar, boxTop)));
    // Readable digits: the first left of the start guard, the others between the guards.
    QRect ink;
    for (int y = boxTop; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qBlue(c) > 150 && qRed(c) < 120)
                ink |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(ink.isEmpty());
    // The first digit must lie wholly left of the start guard, within one digit advance plus 2
    // pixels; the last ink must not pass the end guard's first bar.
    EXPECT_LT(ink.left(), L);
    EXPECT_GE(ink.left(), L - one - 2);
    EXPECT_LE(ink.right(), L + 92);
}

// Digit 1 sums to 1, so the check digit is 9 (10 − 1); the frame bars are full.
TEST(BarcodePicture, PostnetHalfBarsEndWithTheFullOnes)
{
    BarcodeLook look = lookOf(T::PostNet);
    look.showText = false;
    const QImage img = picture1(look, QStringLiteral("1"));
    // Frame bar, then digit 1 = half half half full full, then the check digit 9.
    const std::vector<int> top = barColumns(img, 5);
    const std::vector<int> low = barColumns(img, 34);
    // 40 − 16 = 24, so half bars fill rows 24 to 34. Row 24 shows every bar, row 23 only the full
    // ones, and row 35 lies in the bottom band.
    const int halfTop = 40 - 40 * 2 / 5;
    const std::vector<int> belowHalf = barColumns(img, halfTop);
    const std::vector<int> aboveHalf = barColumns(img, halfTop - 1);
    EXPECT_EQ(low.size(), 12u); // two frame bars and ten digit bars
    EXPECT_EQ(belowHalf, low);
    EXPECT_EQ(aboveHalf, top);
    EXPECT_EQ(top.size(), 2u + 2u + 2u); // frame bars, 1 = 00011, 9 = 10100
    EXPECT_TRUE(barColumns(img, 35).empty());
}

TEST(BarcodePicture, ModulOutsideItsRangeKeepsTheNarrowWidth)
{
    BarcodeLook look = lookOf(T::Code128B);
    look.showText = false;
    const QString text = QStringLiteral("AB");
    // The 10 columns are the two 5-column margins, so `narrow` is the bar width at the default
    // modul.
    const int narrow = BarcodePictureSize(look, text).width() - 10;
    const struct {
        int modul;
        int barsWidth;
    } cases[] = {{1, narrow}, {2, 2 * narrow}, {9, 9 * narrow}, {0, narrow}, {50, narrow}, {-3, narrow}};
    for (const auto &c : cases) {
        look.modul = c.modul;
        EXPECT_EQ(BarcodePictureSize(look, text).width() - 10, c.barsWidth) << c.modul;
    }
}

TEST(BarcodePicture, QuarterTurnsMovePixelsAsTheControlDoes)
{
    BarcodeLook look = lookOf(T::Code128B);
    look.showText = false;
    const QString text = QStringLiteral("Turn");
    const QImage plain = picture1(look, text);
    const int W = plain.width(), H = plain.height();
    for (int rotation = 1; rotation <= 3; ++rotation) {
        look.rotation = rotation;
        const QImage turned = picture1(look, text);
        ASSERT_EQ(turned.size(), rotation == 2 ? plain.size() : plain.size().transposed()) << rotation;
        int mismatches = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Rotation 1 maps (x, y) to (y, W − 1 − x), an anticlockwise quarter turn;
                // rotation 2 is a half turn and rotation 3 the clockwise quarter turn. Every
                // pixel, margins included, must land in place.
                const QPoint q = rotation == 1   ? QPoint(y, W - 1 - x)
                                 : rotation == 2 ? QPoint(W - 1 - x, H - 1 - y)
                                                 : QPoint(H - 1 - y, x);
                mismatches += plain.pixel(x, y) != turned.pixel(q);
            }
        EXPECT_EQ(mismatches, 0) << "rotation " << rotation;
    }
    // A quarter turn anticlockwise puts the readable text on the right.
    look.showText = true;
    look.textColor = Qt::blue;
    look.rotation = 1;
    const QImage withText = picture1(look, text);
    for (int y = 0; y < withText.height(); ++y)
        for (int x = 0; x < withText.width(); ++x) {
            const QRgb c = withText.pixel(x, y);
            if (qBlue(c) > 150 && qRed(c) < 120) {
                ASSERT_GE(x, 40) << "text ink at " << x << "," << y;
            }
        }
}

// Transparent leaves the red ground in the margins and between the bars; opaque fills them with
// the look's colour, here yellow.
TEST(BarcodePicture, TransparentLeavesTheBackgroundOut)
{
    for (bool transparent : {false, true}) {
        BarcodeLook look = lookOf(T::EAN8);
        look.transparent = transparent;
        look.color = Qt::yellow;
        const QImage img = picture1(look, QStringLiteral("1234567"), Qt::red);
        const QRgb ground = transparent ? qRgb(255, 0, 0) : qRgb(255, 255, 0);
        EXPECT_EQ(img.pixel(0, 0), ground) << transparent;
        EXPECT_EQ(img.pixel(img.width() - 1, img.height() - 1), ground);
        EXPECT_EQ(img.pixel(barColumns(img, 20).front() + 1, 20), ground); // the space after the first bar
    }
}

TEST(BarcodePicture, ReadableTextCentredOrFromTheLeftEdge)
{
    const struct {
        T type;
        const char *text;
        int pixelSize;
        bool wider;
    } cases[] = {
        {T::Code128B, "AB", 12, false},            // narrower than the picture: centred
        {T::Code25IL, "6901234567892", 12, false}, // 0 added, still narrower
        {T::Code25IL, "6901234567892", 20, true},  // wider: from the left edge, cut at the right
        {T::Code39, "WIDE TEXT", 30, true},
    };
    for (const auto &c : cases) {
        BarcodeLook look = lookOf(c.type);
        look.font.setPixelSize(c.pixelSize);
        look.textColor = Qt::blue;
        const QString text = QString::fromLatin1(c.text);
        const QImage img = picture1(look, text, Qt::white);
        const BarcodeSymbol sym = EncodeBarcode(c.type, reinterpret_cast<const char16_t *>(text.utf16()), false);
        // The width is measured on the prepared text, not the input: Code25IL's 13 digits become
        // 14 with the leading 0.
        const int tw = QFontMetrics(look.font).horizontalAdvance(
            QString::fromUtf16(sym.text.data(), qsizetype(sym.text.size())));
        QRect ink;
        // Only rows from 40 down are searched, so any ink in the bars' rows is left out.
        for (int y = 40; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                if (qBlue(p) > 150 && qRed(p) < 160)
                    ink |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(ink.isEmpty()) << c.text;
        // A text whose width reaches the picture width must start within 3 pixels of the left edge
        // and be clipped at the last column; a narrower text is centred within 2 pixels.
        ASSERT_EQ(tw >= img.width(), c.wider) << c.text << " " << c.pixelSize;
        if (!c.wider) {
            EXPECT_LE(std::abs(ink.center().x() - img.width() / 2), 2) << c.text << " " << c.pixelSize;
        } else {
            EXPECT_LE(ink.left(), 3) << c.text << " " << c.pixelSize;
            EXPECT_EQ(ink.right(), img.width() - 1) << c.text << " " << c.pixelSize;
        }
    }
}

// --- exact bars on any device

// Runs of dark and light pixels along row y.
std::vector<std::pair<bool, int>> rowRuns(const QImage &img, int y, int x0, int x1)
{
    std::vector<std::pair<bool, int>> runs;
    for (int x = x0; x < x1; ++x) {
        const bool d = dark(img.pixel(x, y));
        if (!runs.empty() && runs.back().first == d)
            ++runs.back().second;
        else
            runs.emplace_back(d, 1);
    }
    return runs;
}

TEST(BarcodePicture, BarsAreExactRectanglesAtAnyScale)
{
    BarcodeLook look = lookOf(T::Code128B);
    look.showText = false;
    const QString text = QStringLiteral("Sharp 600");
    const QSize pic = BarcodePictureSize(look, text);
    const BarcodeSymbol sym = EncodeBarcode(T::Code128B, u"Sharp 600", false);
    // The expected row is 5 background columns, then the module runs at modul 1, then 5 more, the
    // same margins as BandsMarginsAndSize.
    std::vector<std::pair<bool, int>> modules{{false, 5}};
    for (const BarRun &r : ElementRuns(sym.elements, ComputeModuleWidths(T::Code128B, 1, 2.0)))
        modules.emplace_back(r.kind != RunKind::Space, r.width);
    modules.emplace_back(false, 5);

    // With the image an exact multiple of the picture, each module must become exactly k columns,
    // with no run widened or narrowed by rounding.
    for (int k : {3, 7}) { // whole device pixels per module: each run exactly k times wider
        QImage img(pic * k, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        DrawBarcode(p, img.rect(), look, text);
        p.end();
        std::vector<std::pair<bool, int>> expected;
        for (auto [bar, w] : modules)
            expected.emplace_back(bar, w * k);
        EXPECT_EQ(rowRuns(img, img.height() / 2, 0, img.width()), expected) << k;
    }
    // A stretch by a fraction: still only bar and background colours, no grey edges.
    QImage img(int(pic.width() * 4.37), pic.height() * 3, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    DrawBarcode(p, img.rect(), look, text);
    p.end();
    for (int x = 0; x < img.width(); ++x) {
        const QRgb c = img.pixel(x, img.height() / 2);
        ASSERT_TRUE(c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255)) << x;
    }
}

TEST(BarcodePicture, BarsAreTheSameWrittenIntoPixelsOrFilledByThePainter)
{
    // A clip on the painter makes it fill every rectangle itself.
    const struct {
        T type;
        const char *text;
        int rotation;
        QSize size;
    } cases[] = {
        {T::EAN13, "5901234123457", 0, {331, 157}},
        {T::Code128B, "Same bars", 1, {140, 403}},
        {T::PostNet, "12345", 2, {517, 90}},
        {T::UPC_EODD, "425261", 3, {97, 260}},
    };
    for (const auto &c : cases) {
        BarcodeLook look = lookOf(c.type);
        look.rotation = c.rotation;
        look.showText = false;
        QImage direct(c.size, QImage::Format_RGB32), painted(c.size, QImage::Format_RGB32);
        direct.fill(Qt::red);
        painted.fill(Qt::red);
        // The 3, 4 offset and the −7, −9 insets give odd positions and a fractional scale, where
        // rounding differences between the two ways of drawing would show up.
        const QRect target(3, 4, c.size.width() - 7, c.size.height() - 9);
        {
            QPainter p(&direct);
            DrawBarcode(p, target, look, QString::fromLatin1(c.text));
        }
        {
            QPainter p(&painted);
            p.setClipRect(painted.rect());
            DrawBarcode(p, target, look, QString::fromLatin1(c.text));
        }
        int differ = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x)
                if (direct.pixel(x, y) != painted.pixel(x, y)) {
                    // Only the first differing pixel is kept, for the failure message, and every
                    // difference is counted.
                    if (differ++ == 0)
                        first = QPoint(x, y);
                }
        EXPECT_EQ(differ, 0) << c.text << " first at " << first.x() << "," << first.y() << " "
                             << std::hex << direct.pixel(first) << " / " << painted.pixel(first);
    }
}

TEST(BarcodePicture, PdfHoldsVectorBarsThatReadBack)
{
    const struct {
        T type;
        const char *text;
    } cases[] = {{T::EAN13, "6901234567892"}, {T::Code128B, "Vector bars"}};
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("bars.pdf"));
        {
            QPdfWriter writer(pdf);
            writer.setResolution(1200);
            writer.setPageSize(QPageSize(QPageSize::A6));
            QPainter p(&writer);
            // 12000 / 254 = 47 device pixels per millimetre, so the 60 mm box is 2820 pixels wide.
            const int mm = 1200 * 10 / 254; // device pixels per mm, truncated
            DrawBarcode(p, QRect(10 * mm, 10 * mm, 60 * mm, 25 * mm), lookOf(c.type), QString::fromUtf8(c.text));
        }
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // No image object in the PDF means the bars went in as vector rectangles.
        EXPECT_FALSE(f.readAll().contains("/Subtype /Image")) << c.text;
        QProcess raster;
        // -singlefile writes "bars.png" without a page-number suffix, which is the name read back
        // below.
        raster.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                      QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("bars"))});
        ASSERT_TRUE(raster.waitForFinished(30000));
        // Both texts read back unchanged: the EAN-13 digits already end in their correct check
        // digit 2, because the weighted sum of the first twelve is 128.
        EXPECT_EQ(zbarRead(QImage(dir.filePath(QStringLiteral("bars.png")))).toStdString(), c.text);
    }
}

// --- a text that cannot be encoded

TEST(BarcodePicture, Code93BadDataDrawsAMarkedBoxAndIsReportedOnce)
{
    QStringList reports;
    // The reporter collects messages. The same text given twice is expected to be reported once,
    // and the previous reporter is put back at the end.
    const BarcodeErrorReporter old = SetBarcodeErrorReporter([&](const QString &m) { reports << m; });
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"a#b", "TFlatBarcode:Code93 bad Data <A#B>"},
        {"a#b", "TFlatBarcode:Code93 bad Data <A#B>"},
        {"*", "TFlatBarcode:Code93 bad Data <*>"},
    };
    for (const auto &c : cases) {
        QImage img(120, 60, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        const BarcodeDrawResult r =
            DrawBarcode(p, QRect(10, 10, 100, 40), lookOf(T::Code93), QString::fromUtf8(c.text));
        p.end();
        EXPECT_FALSE(r.drawn);
        EXPECT_EQ(r.error.toStdString(), c.error);
        // An empty box with its diagonals; nothing outside it.
        EXPECT_TRUE(dark(img.pixel(10, 30)));
        EXPECT_TRUE(dark(img.pixel(109, 30)));
        EXPECT_TRUE(dark(img.pixel(60, 30)) || dark(img.pixel(59, 30)) || dark(img.pixel(61, 30)));
        EXPECT_FALSE(dark(img.pixel(30, 30)));
        EXPECT_FALSE(dark(img.pixel(5, 5)));
    }
    EXPECT_EQ(reports, QStringList({QStringLiteral("TFlatBarcode:Code93 bad Data <A#B>"),
                                    QStringLiteral("TFlatBarcode:Code93 bad Data <*>")}));
    SetBarcodeErrorReporter(old);
}

// Whether any pixel of the image is not white.
bool inked(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

TEST(BarcodePicture, SymbolsThatCannotBePrintedDrawNothing)
{
    const QString ten = QStringLiteral("ABCDEFGHIJ");
    const int tenWide = BarcodePictureSize(lookOf(T::Code128B), ten).width();
    // The width check needs a symbol over 100 pixels wide, so that one pixel less is a real
    // shortfall.
    ASSERT_GT(tenWide, 100);
    const struct {
        const char *name;
        T type;
        QString text;
        QSize target;
        int rotation;
        const char *refusal; // part of the message; empty: drawn
    } cases[] = {
        {"longest Code 128 B value", T::Code128B, QString(1818, u'A'), QSize(20100, 8), 0, ""},
        {"one character more", T::Code128B, QString(1819, u'A'), QSize(20100, 8), 0, "最多 1818 个字符"},
        {"ten megabytes of Code 128 B", T::Code128B, QString(10000000, u'A'), QSize(400, 40), 0, "最多 1818 个字符"},
        {"Code 128 C counts digits, two a symbol", T::Code128C, QString(4001, u'1'), QSize(400, 40), 0,
         "最多 4000 个字符"},
        {"EAN-13 reads its digits and stops", T::EAN13, QString(1000000, u'7'), QSize(400, 40), 0, ""},
        {"a module a pixel", T::Code128B, ten, QSize(tenWide, 40), 0, ""},
        {"modules under a pixel", T::Code128B, ten, QSize(tenWide - 1, 40), 0, "条宽不足一个像素"},
        {"turned: the height holds the modules", T::Code128B, ten, QSize(400, tenWide - 1), 1, "条宽不足一个像素"},
        {"turned, tall enough", T::Code128B, ten, QSize(40, tenWide), 3, ""},
    };
    // An empty refusal means the symbol must be drawn; otherwise r.refusal must contain that part
    // of the message, and the page must stay blank.
    for (const auto &c : cases) {
        BarcodeLook look = lookOf(c.type);
        look.rotation = c.rotation;
        QImage img(c.target, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        const BarcodeDrawResult r = DrawBarcode(p, img.rect(), look, c.text);
        p.end();
        if (*c.refusal) {
            EXPECT_FALSE(r.drawn) << c.name;
            EXPECT_TRUE(r.refusal.contains(QString::fromUtf8(c.refusal))) << c.name << ": " << r.refusal.toStdString();
            EXPECT_FALSE(inked(img)) << c.name << ": nothing on paper";
        } else {
            EXPECT_TRUE(r.drawn) << c.name << ": " << r.refusal.toStdString();
            EXPECT_TRUE(inked(img)) << c.name;
        }
    }
}

// --- the barcode item

TEST(BarcodeItem, LooksForThePageAndTheDesigner)
{
    const struct {
        TRotation angle;
        int showTextPosition;
        int pageRotation;
    } cases[] = {{r090, 0, 0}, {r090, 5, 1}, {rNone, 3, 3}, {r180, -1, 2}, {r270, 2, 2}};
    // Positions 0, 3 and 2 become the page rotation directly. For 5 and −1 the expected rotation
    // is 1 with r090 and 2 with r180. The design look always keeps the angle.
    for (const auto &c : cases) {
        TptBarCode b;
        b.SetAngle(c.angle);
        b.SetShowTextPosition(c.showTextPosition);
        EXPECT_EQ(b.PageLook().rotation, c.pageRotation) << c.angle << " " << c.showTextPosition;
        EXPECT_EQ(b.DesignLook().rotation, int(c.angle));
    }
    TptBarCode b;
    b.SetBarType(7);
    b.SetBarCheck(true);
    b.SetModul(3);
    b.SetShowText(false);
    b.SetLineColor(0x0000FF); // BGR red
    b.SetTransparent(false);
    b.SetBrushColor(clYellow);
    b.SetFont(TFont(QStringLiteral("宋体"), 9, clBlue, 134));
    // The page look takes white as its colour even though the brush is yellow; only the design
    // look uses the brush.
    const BarcodeLook page = b.PageLook();
    EXPECT_EQ(page.barType, 7);
    EXPECT_TRUE(page.checksum);
    EXPECT_EQ(page.modul, 3);
    EXPECT_FALSE(page.showText);
    EXPECT_FALSE(page.transparent);
    EXPECT_EQ(page.lineColor, QColor(Qt::red));
    EXPECT_EQ(page.color, QColor(Qt::white));
    EXPECT_EQ(page.textColor, QColor(Qt::blue));
    // 9 points × 96 / 72 = 12 pixels.
    EXPECT_EQ(page.font.pixelSize(), 12); // 9 points on a 96-dpi screen
    EXPECT_EQ(b.DesignLook().color, QColor(Qt::yellow));
}

TEST(BarcodeItem, DesignerSaysWhyARefusedSymbolIsNotDrawn)
{
    TptBarCode b;
    b.SetBarType(int(T::Code128B));
    // 5000 characters exceed the 1818 allowed, so the item refuses the symbol and paints its
    // message instead.
    b.SetCaption(QString(5000, u'A'));
    b.SetTransparent(false);
    b.SetBrushColor(clWhite);
    b.SetLineColor(0x0000FF); // BGR red: the message's colour
    QImage img(b.Width(), b.Height(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    b.Paint(p);
    p.end();
    // The message is drawn in the line colour, so red pixels count as message ink; the white
    // ground and white brush add none.
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qRed(img.pixel(x, y)) > 150 && qGreen(img.pixel(x, y)) < 100)
                ++red;
    EXPECT_GT(red, 50) << "no message in the item";
}

TEST(BarcodeItem, DesignerDrawsASymbolThatReads)
{
    TptBarCode b;
    b.SetBarType(int(T::EAN13));
    b.SetCaption(QStringLiteral("6901234567892"));
    b.SetTransparent(false);
    b.SetScale(3);
    QImage img(b.Width() + 40, b.Height() + 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // The 20-pixel shift leaves a white quiet zone around the item, which zbar needs to find the
    // symbol's ends.
    p.translate(20, 20);
    b.Paint(p);
    p.end();
    EXPECT_EQ(zbarRead(img).toStdString(), "6901234567892");
}

} // namespace
