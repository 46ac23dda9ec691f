// Shared print-library helpers: lenient numbers, font text, colours, the
// settings file and the millimetre factor.

#include "pubUnit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Each case pairs a text with an explicit separator, and 0 doubles as the result for anything
// rejected: a mismatched separator, a second separator, a bare sign or exponent, trailing letters,
// a thousands comma, an overflowing "1e999" and "nan" all give 0. Surrounding spaces, a leading
// sign, exponents and a missing digit on either side of the separator are accepted.
TEST(LenientNumbers, FloatWithAGivenSeparator)
{
    struct Case {
        const char *text;
        char sep;
        double want;
    } cases[] = {
        {"12.5", '.', 12.5},  {"12,5", ',', 12.5},  {"12,5", '.', 0},     {"12.5", ',', 0},
        {"", '.', 0},         {"abc", '.', 0},      {" 7 ", '.', 7},      {"-3.25", '.', -3.25},
        {"+2", '.', 2},       {"1e3", '.', 1000},   {"2.5E-1", '.', 0.25}, {"1.2.3", '.', 0},
        {".5", '.', 0.5},     {"5.", '.', 5},       {"+", '.', 0},        {"1e", '.', 0},
        {"1,000", '.', 0},    {"12abc", '.', 0},    {"1e999", '.', 0},    {"nan", '.', 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(LenientTextToFloat(QString::fromUtf8(c.text), QChar(c.sep)), c.want) << c.text;
}

TEST(LenientNumbers, FloatUsesTheUserSeparator)
{
    // Without a separator argument the system locale's decimal point is used, so the input is
    // built from that same character and the check holds under any locale.
    const QString sep = QLocale::system().decimalPoint();
    EXPECT_DOUBLE_EQ(LenientTextToFloat("12" + sep + "5"), 12.5);
    EXPECT_DOUBLE_EQ(LenientTextToFloat(""), 0);
    // Non-ASCII numerals do not count as digits and give 0.
    EXPECT_DOUBLE_EQ(LenientTextToFloat("十二"), 0);
}

// Only optionally signed plain digits with surrounding spaces parse; a decimal point, trailing
// letters or a lone sign give 0, and the range is exactly 32-bit int, so one past either end, or a
// 20-digit number, gives 0 instead of wrapping.
TEST(LenientNumbers, Int)
{
    struct Case {
        const char *text;
        int want;
    } cases[] = {
        {"42", 42},     {"-7", -7},   {" 8 ", 8},  {"+3", 3},       {"3.7", 0},
        {"abc", 0},     {"", 0},      {"-", 0},    {"12abc", 0},    {"2147483647", INT_MAX},
        {"2147483648", 0}, {"-2147483648", INT_MIN}, {"-2147483649", 0}, {"99999999999999999999", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LenientTextToInt(QString::fromUtf8(c.text)), c.want) << c.text;
}

TEST(FontText, BoldStruckOutFontTravelsBothWays)
{
    // The fields are name, size, colour, charset, bold, italic, underline and strikeout, each
    // ended by a comma including the last, with flags written as 0 or 1.
    const QString text = QStringLiteral("宋体,9,0,134,1,0,0,1,");
    const TFont f = TextToFont(text);
    EXPECT_EQ(f.Name, "宋体");
    EXPECT_EQ(f.Size, 9);
    EXPECT_EQ(f.Color, 0);
    EXPECT_EQ(f.Charset, 134);
    EXPECT_TRUE(f.Bold);
    EXPECT_FALSE(f.Italic);
    EXPECT_FALSE(f.Underline);
    EXPECT_TRUE(f.StrikeOut);
    // Writing the parsed font back must reproduce the text exactly, trailing comma included.
    EXPECT_EQ(FontToText(f), text);
}

TEST(FontText, Written)
{
    TFont plain("宋体", 9, clBlack, 134);
    EXPECT_EQ(FontToText(plain), QStringLiteral("宋体,9,0,134,0,0,0,0,"));
    TFont styled("Arial", 12, clWindowText, 0);
    styled.Italic = styled.Underline = true;
    // clWindowText is written as its signed value, -16777208, not by name.
    EXPECT_EQ(FontToText(styled), QStringLiteral("Arial,12,-16777208,0,0,1,1,0,"));
}

TEST(FontText, FieldsThatDoNotParseTakeTheirFallbacks)
{
    // Each unparsable field takes a fixed fallback, size 8, colour 0 and charset 134, not the
    // default font's value; a flag is true only for exactly "1", so "yes", "2" and "1 " are all
    // false.
    const TFont f = TextToFont("宋体,ab,cd,ef,yes,2,1 ,x,");
    EXPECT_EQ(f.Size, 8);
    EXPECT_EQ(f.Color, 0);
    EXPECT_EQ(f.Charset, 134);
    EXPECT_FALSE(f.Bold);
    EXPECT_FALSE(f.Italic);
    EXPECT_FALSE(f.Underline);
    EXPECT_FALSE(f.StrikeOut);
    EXPECT_EQ(TextToFont("x,9,0,256,").Charset, 134);
}

TEST(FontText, MissingFieldsKeepThePlatformDefaults)
{
    // A field counts only when a comma ends it, so "Arial,14" keeps the default size while
    // "Arial,14," takes 14, and text with no comma at all leaves even the name at its default.
    const TFont def;
    const struct {
        const char *text;
        QString name;
        int size;
    } cases[] = {
        {"", def.Name, def.Size},
        {"宋体", def.Name, def.Size}, // no comma: no field read
        {"Arial,", "Arial", def.Size},
        {"Arial,14", "Arial", def.Size},
        {"Arial,14,", "Arial", 14},
    };
    for (const auto &c : cases) {
        const TFont f = TextToFont(QString::fromUtf8(c.text));
        EXPECT_EQ(f.Name, c.name) << c.text;
        EXPECT_EQ(f.Size, c.size) << c.text;
        EXPECT_EQ(f.Color, def.Color) << c.text;
        EXPECT_EQ(f.Charset, def.Charset) << c.text;
        EXPECT_FALSE(f.Bold || f.Italic || f.Underline || f.StrikeOut) << c.text;
    }
    // Fields past the eighth are ignored and the earlier ones still apply.
    EXPECT_EQ(TextToFont("a,1,2,3,1,1,1,1,extra,").Name, "a");
    EXPECT_EQ(TextToFont("a,1,2,3,1,1,1,1,extra,").Charset, 3);
}

TEST(FontText, QtFontCarriesFaceSizeAndStyles)
{
    TFont f = TextToFont("宋体,12,255,134,1,1,0,0,");
    const QFont q = f.toQFont();
    EXPECT_EQ(q.family(), "宋体");
    EXPECT_EQ(q.pointSize(), 12);
    EXPECT_TRUE(q.bold());
    EXPECT_TRUE(q.italic());
    EXPECT_FALSE(q.underline());
    // Colours are stored as 0x00BBGGRR, so 255 is pure red.
    EXPECT_EQ(f.qcolor(), QColor(255, 0, 0));
}

TEST(Colours, Text)
{
    const struct {
        TColor color;
        const char *text;
    } cases[] = {
        {0x000000, "clBlack"},  {0x0000FF, "clRed"},     {0xFF0000, "clBlue"},
        {0xFFFFFF, "clWhite"},  {0xC0DCC0, "clMoneyGreen"}, {clBtnFace, "clBtnFace"},
        {clWindowText, "clWindowText"}, {clNone, "clNone"}, {0x123456, "$00123456"},
        {TColor(0xFFFFFFFFu), "$FFFFFFFF"}, {0x00ABCDEF, "$00ABCDEF"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ColorToString(c.color), c.text);
        // back starts at 1 so that a read leaving it untouched cannot pass for black.
        TColor back = 1;
        ASSERT_TRUE(StringToColor(c.text, back)) << c.text;
        EXPECT_EQ(back, c.color) << c.text;
    }
}

TEST(Colours, TextRead)
{
    // Names match case-insensitively and spaces are trimmed; decimal values (including negative
    // system colours), "0x" and "$" hex are accepted, while unknown names, a bare "$", more than
    // eight hex digits, a non-hex digit, empty text and decimals beyond 32 bits fail.
    const struct {
        const char *text;
        bool ok;
        TColor want;
    } cases[] = {
        {"clred", true, clRed},      {"CLBTNFACE", true, clBtnFace}, {"255", true, 255},
        {"-16777201", true, clBtnFace}, {"0x10", true, 16},          {"$ff", true, 255},
        {" clBlue ", true, clBlue},  {"nope", false, 0},             {"$", false, 0},
        {"$123456789", false, 0},    {"$12G", false, 0},             {"", false, 0},
        {"4294967296", false, 0},
    };
    for (const auto &c : cases) {
        TColor got = 0;
        EXPECT_EQ(StringToColor(c.text, got), c.ok) << c.text;
        // got is checked only on success, since a failed read promises nothing about it.
        if (c.ok) {
            EXPECT_EQ(got, c.want) << c.text;
        }
    }
}

TEST(Colours, QtColours)
{
    // The byte order is blue, green, red from high to low, so 0x332211 maps to (0x11,0x22,0x33);
    // clNone becomes fully transparent, and going back ignores alpha except that full transparency
    // returns clNone.
    EXPECT_EQ(ColorToQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorToQColor(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(ColorToQColor(0x332211), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(ColorToQColor(clWindow), QColor(255, 255, 255));
    EXPECT_EQ(ColorToQColor(clWindowText), QColor(0, 0, 0));
    EXPECT_EQ(ColorToQColor(clNone).alpha(), 0);
    EXPECT_EQ(QColorToColor(QColor(1, 2, 3)), 0x030201);
    EXPECT_EQ(QColorToColor(QColor(1, 2, 3, 10)), 0x030201);
    EXPECT_EQ(QColorToColor(ColorToQColor(clNone)), clNone);
    EXPECT_EQ(QColorToColor(QColor(Qt::transparent)), clNone);
}

TEST(PixelsPerMm, FollowsTheDevice)
{
    // The factor is taken per axis from the device resolution, horizontal when the flag is true,
    // so 96 and 300 dpi give 96/25.4 and 300/25.4.
    QImage img(10, 10, QImage::Format_RGB32);
    img.setDotsPerMeterX(qRound(96 / 0.0254));
    img.setDotsPerMeterY(qRound(300 / 0.0254));
    EXPECT_NEAR(PixelsPerMm(&img, true), 96 / 25.4, 1e-9);
    EXPECT_NEAR(PixelsPerMm(&img, false), 300 / 25.4, 1e-9);
}

// Each test runs with a fresh temporary directory as the working directory, since the settings
// file is looked up relative to it; TearDown restores the old directory before dir is destroyed.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        old = QDir::currentPath();
        ASSERT_TRUE(dir.isValid());
        QDir::setCurrent(dir.path());
    }
    void TearDown() override { QDir::setCurrent(old); }
    QTemporaryDir dir;
    QString old;
};

TEST_F(Settings, AbsentFileGivesTheDefaultAndAWriteCreatesIt)
{
    // Reading never creates the file; the first write creates wql_set.ini, section and key names
    // match case-insensitively, and an unknown key in an existing section still gives the default.
    EXPECT_EQ(ReadSetting("print", "defaultPrint", "none"), "none");
    EXPECT_FALSE(QFile::exists(dir.filePath("wql_set.ini")));
    WriteSetting("print", "defaultPrint", "打印机 1");
    EXPECT_TRUE(QFile::exists(dir.filePath("wql_set.ini")));
    EXPECT_EQ(ReadSetting("PRINT", "defaultprint", "none"), "打印机 1");
    EXPECT_EQ(ReadSetting("print", "other", "none"), "none");
}

TEST_F(Settings, EmptyStoredValueIsNotTheDefault)
{
    // An empty value that was written counts as present, so the default comes back only for a key
    // that is absent.
    WriteSetting("print", "defaultPrint", "");
    EXPECT_EQ(ReadSetting("print", "defaultPrint", "none"), "");
}

} // namespace
