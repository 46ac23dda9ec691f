// Barcode encoding: prepared text and check characters, module widths,
// names of the stored bar types, and the bars and spaces against zint's.

#include "FlatbarCode.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

using T = TFlatColeType;

// Goes through QString so that UTF-8 literals such as "价" become UTF-16 code units; the length is
// the QString's unit count, so a character outside the BMP gives two units.
std::u16string u16(const char *s)
{
    const QString q = QString::fromUtf8(s);
    return std::u16string(reinterpret_cast<const char16_t *>(q.utf16()), std::size_t(q.size()));
}

// The reverse of u16, so that prepared text can be compared with the plain char literals of the
// cases.
std::string utf8(const std::u16string &s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size())).toStdString();
}

// One expected preparation. `checks` lists the check characters in the order the encoder reports
// them, and is empty where the symbology computes none; `prepared` is the readable text, not what
// the bars encode.
struct PrepCase {
    T type;
    const char *text;
    bool checksum;
    const char *prepared;
    std::vector<int> checks;
};

// gtest finds this overload by argument-dependent lookup and uses it to name a failing parameter
// by its caption instead of dumping raw struct bytes.
void PrintTo(const PrepCase &c, std::ostream *os) { *os << BarTypeName(int(c.type)).caption << " \"" << c.text << '"'; }

class Preparation : public ::testing::TestWithParam<PrepCase> {};

TEST_P(Preparation, TextAndCheckCharacters)
{
    const PrepCase &c = GetParam();
    // Every case expects no error and a non-empty element list, even when the prepared text is
    // empty: Code128A "abc" keeps no character but still gives start, check and stop.
    const BarcodeSymbol s = EncodeBarcode(c.type, u16(c.text), c.checksum);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(utf8(s.text), c.prepared);
    EXPECT_EQ(s.checks, c.checks);
    EXPECT_FALSE(s.elements.empty());
}

// Worked check: Code 39 "CODE39" has values C 12, O 24, D 13, E 14, 3 and 9, which sum to 75, and
// 75 mod 43 = 32. In Code 128 A, "A_b`" keeps A (33) and _ (63), so (103 + 33 + 126) % 103 = 56.
// For EAN-128 with Checksum, "12" gets the Modulo 10 digit 3 (2 × 3 + 1 = 7, and 10 − 7 = 3), and
// that digit is encoded as the next character value 19.
INSTANTIATE_TEST_SUITE_P(
    Barcode, Preparation,
    ::testing::Values(
        // EAN and UPC: digits cut or filled, the check digit replaced.
        PrepCase{T::EAN13, "01234567", false, "0123456700000", {0}},
        PrepCase{T::EAN13, "5901234123450", false, "5901234123457", {7}},
        PrepCase{T::EAN13, "", false, "0000000000000", {0}},
        PrepCase{T::EAN8, "1234567", false, "12345670", {0}},
        PrepCase{T::EAN8, "12-34-56-78-9", false, "12345670", {0}},
        PrepCase{T::UPC_A, "03600029145", false, "036000291452", {2}},
        PrepCase{T::UPC_EODD, "425261", false, "4252614", {4}},
        PrepCase{T::UPC_EVEN, "425261", false, "4252611", {1}},
        // 2 of 5: digits only; an odd count gets a leading 0 (all digits encoded).
        PrepCase{T::Code25IL, "12345", false, "012345", {}},
        PrepCase{T::Code25IL, "1a2b", false, "12", {}},
        PrepCase{T::Code25IT, "12 34", false, "1234", {}},
        PrepCase{T::Code25Mx, "x9", false, "9", {}},
        // Code 39: upper-cased; modulo 43 only with Checksum.
        PrepCase{T::Code39, "CODE39", true, "CODE39", {32}},
        PrepCase{T::Code39, "code39", false, "CODE39", {}},
        PrepCase{T::Code39Ext, "a", false, "+A", {}},
        PrepCase{T::Code39Ext, "-.\x7f", false, "/M/N%T", {}},
        PrepCase{T::Code39Ext, "A价b", true, "A+B", {(10 + 41 + 11) % 43}},
        // Code 128: a character outside the set leaves bars and text alike.
        PrepCase{T::Code128A, "abc", false, "", {0}},
        PrepCase{T::Code128A, "A_b`", false, "A_", {(103 + 33 * 1 + 63 * 2) % 103}},
        PrepCase{T::Code128B, "Ab~\t价", false, "Ab~", {(104 + 33 + 66 * 2 + 94 * 3) % 103}},
        // Code 128 C: the digits are shown as kept; the leading 0 of an odd
        // count is encoded only.
        PrepCase{T::Code128C, "123", false, "123", {(105 + 1 + 23 * 2) % 103}},
        PrepCase{T::Code128C, "12a34", false, "1234", {(105 + 12 + 34 * 2) % 103}},
        // Code 93: C and K always; the Full ASCII shifts written [ ] { }.
        PrepCase{T::Code93, "TEST93", false, "TEST93", {41, 6}},
        PrepCase{T::Code93, "test93", false, "TEST93", {41, 6}},
        PrepCase{T::Code93, "", false, "", {0, 0}},
        PrepCase{T::Code93Ext, "a$", false, "}A{D",
                 {(13 * 1 + 45 * 2 + 10 * 3 + 46 * 4) % 47, (35 * 1 + 13 * 2 + 45 * 3 + 10 * 4 + 46 * 5) % 47}},
        // MSI and POSTNET digits with their check digits.
        PrepCase{T::CodeMSI, "1234567", false, "1234567", {4}},
        PrepCase{T::PostNet, "12345", false, "12345", {5}},
        PrepCase{T::PostNet, "", false, "", {0}},
        // Codabar: start A and stop B come from no data; letters are dropped.
        PrepCase{T::Codabar, "a12-3b", false, "12-3", {}},
        PrepCase{T::Codabar, "A40156B", false, "40156", {}},
        PrepCase{T::Codabar, "1$:/.+9", false, "1$:/.+9", {}},
        // EAN-128: FNC1 in position 1; the Modulo 10 digit only with Checksum,
        // encoded but not shown.
        PrepCase{T::EAN128A, "12", false, "12", {(103 + 102 + 17 * 2 + 18 * 3) % 103}},
        PrepCase{T::EAN128B, "12", true, "12", {3, (104 + 102 + 17 * 2 + 18 * 3 + 19 * 4) % 103}},
        PrepCase{T::EAN128C, "1234", false, "1234", {(105 + 102 + 12 * 2 + 34 * 3) % 103}},
        PrepCase{T::EAN128C, "1234", true, "1234", {8, (105 + 102 + 1 * 2 + 23 * 3 + 48 * 4) % 103}},
        PrepCase{T::EAN128A, "12", true, "12", {3, (103 + 102 + 17 * 2 + 18 * 3 + 19 * 4) % 103}},
        PrepCase{T::EAN128C, "12", true, "12", {3, (105 + 102 + 1 * 2 + 23 * 3) % 103}},
        PrepCase{T::EAN128C, "0112345678901231", true, "0112345678901231",
                 {9, (105 + 102 + 0 * 2 + 11 * 3 + 23 * 4 + 45 * 5 + 67 * 6 + 89 * 7 + 1 * 8 + 23 * 9 + 19 * 10) % 103}},
        PrepCase{T::EAN128C, "123", false, "123", {(105 + 102 + 1 * 2 + 23 * 3) % 103}},
        // Add-ons show only their data; the digit goes into the parity.
        PrepCase{T::UPC_S5, "86104", false, "86104", {3}},
        PrepCase{T::UPC_S2, "12", false, "12", {5}},
        PrepCase{T::UPC_S2, "7", false, "70", {3}}));

// A Code 93 character outside its table fails the whole symbol. The message quotes the text after
// upper-casing, so "a*" is reported as <A*>, while "价" is quoted unchanged.
TEST(Barcode, Code93TextOutsideTheTableIsAnError)
{
    const struct {
        T type;
        const char *text;
        const char *error;
    } cases[] = {
        {T::Code93, "A#b", "TFlatBarcode:Code93 bad Data <A#B>"},
        {T::Code93, "价", "TFlatBarcode:Code93 bad Data <价>"},
        {T::Code93, "a*", "TFlatBarcode:Code93 bad Data <A*>"},
    };
    // Every one of these cases must leave the element list empty, so nothing can be drawn for a
    // rejected text.
    for (const auto &c : cases) {
        const BarcodeSymbol s = EncodeBarcode(c.type, u16(c.text), false);
        EXPECT_EQ(s.error, c.error) << c.text;
        EXPECT_TRUE(s.elements.empty());
    }
    // Full ASCII takes every character below 128 and drops the others.
    const BarcodeSymbol ext = EncodeBarcode(T::Code93Ext, u16("#*价"), false);
    // "#" and "*" become shift pairs "{C" and "{J" and "价" is dropped, so the extended set reports
    // no error where plain Code 93 did.
    EXPECT_EQ(ext.error, "");
    EXPECT_EQ(utf8(ext.text), "{C{J");
}

// In every case, w[0] is the modul, w[1] is round(modul × ratio), and w[2] and w[3] are one and a
// half and two times w[1]. PostNet gives 1.5 × 3 = 4.5 → 4. `adjusted` is the ratio after the
// symbology's own limits: Code 39 is always 2, and Code25Mx turns 2.0 into 2.25 and 3.5 into 3.0.
TEST(Barcode, ModuleWidthsFromModulAndRatio)
{
    const struct {
        T type;
        int modul;
        double ratio;
        std::array<int, 4> w;
        double adjusted;
    } cases[] = {
        {T::EAN13, 1, 2.0, {1, 2, 3, 4}, 2.0},
        {T::Code39, 3, 2.7, {3, 6, 9, 12}, 2.0},   // forced to 2
        {T::Code25Mx, 1, 2.0, {1, 2, 3, 4}, 2.25}, // round(2.25) = 2
        {T::Code25Mx, 2, 2.0, {2, 4, 6, 8}, 2.25}, // round(4.5) = 4, halves to even
        {T::Code25Mx, 2, 3.5, {2, 6, 9, 12}, 3.0},
        {T::Code128B, 3, 2.5, {3, 8, 12, 16}, 2.5}, // round(7.5) = 8
        {T::Code93, 2, 1.25, {2, 2, 3, 4}, 1.25},   // round(2.5) = 2
        {T::PostNet, 1, 3.0, {1, 3, 4, 6}, 3.0},
    };
    for (const auto &c : cases) {
        const ModuleWidths m = ComputeModuleWidths(c.type, c.modul, c.ratio);
        EXPECT_EQ(m.w, c.w) << int(c.type) << " " << c.modul << " " << c.ratio;
        EXPECT_DOUBLE_EQ(m.ratio, c.adjusted);
    }
}

// 23 and -1 are expected to give empty caption and barCode strings, so lookups outside the stored
// numbers must not fail.
TEST(Barcode, StoredNumbersKeepTheirSymbologyUnderTheTrueName)
{
    const struct {
        int barType;
        const char *caption;
        const char *barCode;
    } cases[] = {
        {0, "Code25IL", "Code InterLeaved 2.5"}, {2, "Code25Mx", "Code Matrix 2.5"},
        {5, "Code128A", "Code 128A"},            {7, "Code128C", "Code 128C"},
        {9, "Code93Ext", "Code 93 Extended"},    {11, "PostNet", "Code PostNet"},
        {14, "EAN13", "EAN-13"},                 {19, "UPC_EODD", "UPC-EODD"},
        {22, "UPC_S5", "UPC-Supp5"},             {23, "", ""},
        {-1, "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(BarTypeName(c.barType).caption, c.caption) << c.barType;
        EXPECT_STREQ(BarTypeName(c.barType).barCode, c.barCode) << c.barType;
    }
    // Every number has its own name, and it names the symbology drawn.
    std::map<std::string, int> seen;
    // emplace returns false in `.second` when a caption is already in the map, which catches two
    // numbers sharing one name.
    for (int t = 0; t < kBarTypeCount; ++t) {
        const std::string caption = BarTypeName(t).caption;
        EXPECT_TRUE(seen.emplace(caption, t).second) << caption;
        EXPECT_FALSE(std::string(BarTypeName(t).symbology).empty());
    }
    // The symbology is a separate field from barCode: number 9's barCode reads "Code 93 Extended",
    // while Code93's symbology is plain "Code 93".
    EXPECT_STREQ(BarTypeName(int(T::Code93)).symbology, "Code 93");
}

// --- bars and spaces against zint

// One run: bar or space and its width.
using Runs = std::vector<std::pair<bool, int>>;

// Encodes with modul 1 and ratio 2.0, then merges neighbouring runs of the same colour, with full
// and half bars both counting as bar. For example, a bar of 1 followed by a bar of 2 gives one bar
// of 3. `halfSeen` is only written when a half bar occurs, so the caller must initialise it.
Runs ourRuns(T type, const char *text, bool checksum, RunKind *halfSeen = nullptr)
{
    const BarcodeSymbol s = EncodeBarcode(type, u16(text), checksum);
    Runs runs;
    // At modul 1, each narrow module is one run unit, the same scale as one digit of zint's dump.
    for (const BarRun &r : ElementRuns(s.elements, ComputeModuleWidths(type, 1, 2.0))) {
        const bool bar = r.kind != RunKind::Space;
        if (halfSeen && r.kind == RunKind::HalfBar)
            *halfSeen = RunKind::HalfBar;
        if (!runs.empty() && runs.back().first == bar)
            runs.back().second += r.width;
        else
            runs.emplace_back(bar, r.width);
    }
    if (!runs.empty() && !runs.back().first) // a closing space is no module of zint's rows
        runs.pop_back();
    return runs;
}

// zint's module rows ("--dump": hexadecimal modules, one row per line).
QStringList zintRows(const QStringList &args)
{
    // Runs the zint command line and waits up to 20 seconds. Each hexadecimal digit becomes four
    // bits and other characters are skipped. For example, "A3" gives "10100011", and "E0" gives
    // "11100000", which is then cut to "111".
    QProcess p;
    p.start(QStringLiteral("zint"), QStringList(args) << QStringLiteral("--dump"));
    EXPECT_TRUE(p.waitForFinished(20000)) << "zint did not finish";
    QStringList rows;
    for (const QString &line : QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        QString bits;
        for (const QChar ch : line) {
            bool ok = false;
            const int v = QString(ch).toInt(&ok, 16);
            if (ok)
                bits += QString::number(v, 2).rightJustified(4, '0');
        }
        while (bits.endsWith('0')) // the symbol ends with a bar; the rest is padding
            bits.chop(1);
        if (!bits.isEmpty())
            rows << bits;
    }
    // An empty result fails the test and shows the arguments and zint's error output, for example
    // when zint is not installed.
    EXPECT_FALSE(rows.isEmpty()) << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    return rows;
}

// Counts equal neighbouring characters, so "11011" gives bar 2, space 1, bar 2.
Runs runsOf(const QString &bits)
{
    Runs runs;
    for (const QChar ch : bits) {
        const bool bar = ch == '1';
        if (!runs.empty() && runs.back().first == bar)
            runs.back().second += 1;
        else
            runs.emplace_back(bar, 1);
    }
    return runs;
}

// Widths replaced by their rank among the distinct widths of the symbol.
Runs widthClasses(Runs runs)
{
    // The map is sorted by width, so ranks rise with width. For example, widths 1, 3, 1, 2 become
    // 0, 2, 0, 1.
    std::map<int, int> rank;
    for (const auto &r : runs)
        rank[r.second] = 0;
    int k = 0;
    for (auto &[w, c] : rank)
        c = k++;
    for (auto &r : runs)
        r.second = rank[r.second];
    return runs;
}

// Exact compares widths unit for unit. WidthClass compares only ranks, for symbologies where our
// wide-to-narrow ratio at 2.0 need not match the one zint uses.
enum class Match { Exact, WidthClass };

struct ZintCase {
    T type;
    const char *text;
    bool checksum;
    QStringList zint; // arguments; the data is the last one
    Match match;
};

void PrintTo(const ZintCase &c, std::ostream *os)
{
    *os << BarTypeName(int(c.type)).caption << " \"" << c.text << "\" / zint " << c.zint.join(' ').toStdString();
}

class AgainstZint : public ::testing::TestWithParam<ZintCase> {};

TEST_P(AgainstZint, SameModules)
{
    const ZintCase &c = GetParam();
    const QStringList rows = zintRows(c.zint);
    // Linear symbols are expected as a single dump row; POSTNET, which zint dumps as two rows, has
    // its own test below.
    ASSERT_EQ(rows.size(), 1);
    const Runs ours = ourRuns(c.type, c.text, c.checksum);
    const Runs theirs = runsOf(rows[0]);
    // Both sides have their trailing spaces removed, ours by ourRuns and zint's by the chop in
    // zintRows, so only bars and inner spaces are compared.
    if (c.match == Match::Exact)
        EXPECT_EQ(ours, theirs);
    else
        EXPECT_EQ(widthClasses(ours), widthClasses(theirs));
}

// Builds "-b <number> [extra] -d <data>". The extra option goes before "-d" so the data stays the
// last argument.
QStringList z(const char *b, const char *data, const char *extra = nullptr)
{
    QStringList a{QStringLiteral("-b"), QString::fromLatin1(b)};
    if (extra)
        a << QString::fromLatin1(extra);
    a << QStringLiteral("-d") << QString::fromUtf8(data);
    return a;
}

// zint is given the data our preparation produces. Code25IL "12345" and Code128C "123" get a
// leading 0, Codabar gets its start A and stop B, UPC-E gets number system 0 (odd) or 1 (even),
// EAN-13 gets 12 digits without its check digit, and EAN-128 gets an application identifier with
// --gs1nocheck.
INSTANTIATE_TEST_SUITE_P(
    Barcode, AgainstZint,
    ::testing::Values(
        ZintCase{T::Code25IL, "12345", false, z("3", "012345"), Match::WidthClass},
        ZintCase{T::Code25IL, "90817263", false, z("3", "90817263"), Match::WidthClass},
        ZintCase{T::Code25IT, "1234567890", false, z("7", "1234567890"), Match::WidthClass},
        ZintCase{T::Code25Mx, "1234567890", false, z("2", "1234567890"), Match::WidthClass},
        ZintCase{T::Code39, "CODE39", true, z("8", "CODE39", "--vers=1"), Match::WidthClass},
        ZintCase{T::Code39, "A-Z. $/+%", false, z("8", "A-Z. $/+%"), Match::WidthClass},
        ZintCase{T::Code39Ext, "a!Z~", false, z("9", "a!Z~"), Match::WidthClass},
        ZintCase{T::Code128B, "Ab1 ~{", false, z("60", "Ab1 ~{"), Match::Exact},
        ZintCase{T::Code128C, "123", false, z("20", "0123"), Match::Exact},
        ZintCase{T::Code128C, "9876543210", false, z("20", "9876543210"), Match::Exact},
        ZintCase{T::Code93, "TEST93", false, z("25", "TEST93"), Match::Exact},
        ZintCase{T::Code93, "CODE 93-X.", false, z("25", "CODE 93-X."), Match::Exact},
        ZintCase{T::Code93Ext, "Ab c!", false, z("25", "Ab c!"), Match::Exact},
        ZintCase{T::CodeMSI, "1234567", false, z("47", "1234567", "--vers=1"), Match::Exact},
        ZintCase{T::CodeMSI, "80523", false, z("47", "80523", "--vers=1"), Match::Exact},
        ZintCase{T::Codabar, "40156", false, z("18", "A40156B"), Match::WidthClass},
        ZintCase{T::Codabar, "-$:/.+0123456789", false, z("18", "A-$:/.+0123456789B"), Match::WidthClass},
        ZintCase{T::EAN13, "590123412345", false, z("13", "590123412345"), Match::Exact},
        ZintCase{T::EAN13, "9780201379624", false, z("13", "978020137962"), Match::Exact},
        ZintCase{T::EAN8, "1234567", false, z("13", "1234567"), Match::Exact},
        ZintCase{T::UPC_A, "03600029145", false, z("34", "03600029145"), Match::Exact},
        ZintCase{T::UPC_EODD, "425261", false, z("37", "0425261"), Match::Exact},
        ZintCase{T::UPC_EODD, "123457", false, z("37", "0123457"), Match::Exact},
        ZintCase{T::UPC_EVEN, "425261", false, z("37", "1425261"), Match::Exact},
        ZintCase{T::UPC_S2, "12", false, z("13", "12"), Match::Exact},
        ZintCase{T::UPC_S2, "47", false, z("13", "47"), Match::Exact},
        ZintCase{T::UPC_S5, "86104", false, z("13", "86104"), Match::Exact},
        ZintCase{T::UPC_S5, "52495", false, z("13", "52495"), Match::Exact},
        ZintCase{T::EAN128C, "901234", false, z("16", "[90]1234", "--gs1nocheck"), Match::Exact}));

// Code set C: the readable text, given to zint as the data, gives exactly
// our bars, so the text shows every digit the bars encode, in order.
struct ShownCase {
    T type;
    const char *text;
    bool checksum;
    const char *shown;   // the readable text
    const char *encoded; // the digits the pairs of code set C encode
};

class ShownDigits : public ::testing::TestWithParam<ShownCase> {};

void PrintTo(const ShownCase &c, std::ostream *os)
{
    *os << BarTypeName(int(c.type)).caption << " \"" << c.text << "\"" << (c.checksum ? " with check digit" : "");
}

TEST_P(ShownDigits, AreTheDigitsAsPreparedWhileTheBarsEncodeThePairs)
{
    const ShownCase &c = GetParam();
    const BarcodeSymbol s = EncodeBarcode(c.type, u16(c.text), c.checksum);
    EXPECT_EQ(utf8(s.text), c.shown);
    // For GS1-128 the first two encoded digits are bracketed. EAN128C "9012" with a check digit is
    // encoded as "090124" and given to zint as "[09]0124".
    const std::string encoded = c.encoded;
    // zint's GS1-128 takes the first two digits as the application identifier.
    const QStringList args = c.type == T::Code128C
        ? z("20", encoded.c_str())
        : z("16", ("[" + encoded.substr(0, 2) + "]" + encoded.substr(2)).c_str(), "--gs1nocheck");
    const QStringList rows = zintRows(args);
    ASSERT_EQ(rows.size(), 1);
    // Equal runs show that zint, given the encoded digits, draws exactly our bars, while the text
    // compared above shows the digits without the added 0.
    EXPECT_EQ(ourRuns(c.type, c.text, c.checksum), runsOf(rows[0]));
}

// "9012" plus the check digit 4 makes five digits, an odd count, so a 0 leads the encoded pairs.
// "90123" plus 1 makes six, so nothing is added. For Code128C "9012345" with a check, the encoded
// digits gain only the leading 0.
INSTANTIATE_TEST_SUITE_P(
    Barcode, ShownDigits,
    ::testing::Values(ShownCase{T::Code128C, "123", false, "123", "0123"},
                      ShownCase{T::Code128C, "12a34", false, "1234", "1234"},
                      ShownCase{T::Code128C, "9012345", true, "9012345", "09012345"},
                      ShownCase{T::EAN128C, "901234", false, "901234", "901234"},
                      ShownCase{T::EAN128C, "90123", false, "90123", "090123"},
                      ShownCase{T::EAN128C, "9012", true, "9012", "090124"},
                      ShownCase{T::EAN128C, "90123", true, "90123", "901231"},
                      ShownCase{T::EAN128C, "9012345678901231", true, "9012345678901231", "090123456789012313"},
                      ShownCase{T::EAN128C, "0112345678901231", true, "0112345678901231", "001123456789012319"}));

// POSTNET heights are compared as a sequence of full (F) and half (h) bars; widths and spaces play
// no part.
TEST(Barcode, PostnetBarsAgainstZint)
{
    // zint draws POSTNET in two rows: the tall parts, then every bar.
    const struct {
        const char *text;
    } cases[] = {{"12345"}, {"555551237"}, {"0"}};
    for (const auto &c : cases) {
        const QStringList rows = zintRows(z("40", c.text));
        ASSERT_EQ(rows.size(), 2);
        std::string theirs;
        // A column that is a bar in the all-bars row is full if the tall-parts row also marks it,
        // and half otherwise. Each of zint's bars is one module wide, so one column gives one
        // letter.
        for (int i = 0; i < rows[1].size(); ++i)
            if (rows[1][i] == '1')
                theirs += (i < rows[0].size() && rows[0][i] == '1') ? 'F' : 'h';
        const BarcodeSymbol s = EncodeBarcode(T::PostNet, u16(c.text), false);
        std::string ours;
        // Only elements '5' and 'A' are read, as full and half bars; every other element is passed
        // over.
        for (char e : s.elements)
            if (e == '5' || e == 'A')
                ours += e == '5' ? 'F' : 'h';
        EXPECT_EQ(ours, theirs) << c.text;
    }
}

} // namespace
