/*
 * Turns a barcode value into an element string, one character per bar or space, for each symbology
 * in TFlatColeType. EncodeBarcode prepares the text for the chosen kind by filtering,
 * upper-casing, padding digits or expanding to full-ASCII pairs, and computes its check
 * characters. It then appends elements through barsAndSpaces, narrowWide or eanDigit, which read
 * the pattern tables. Each element code selects a width index 0..3 and a kind: space, full bar or
 * half bar. ComputeModuleWidths gives the pixel widths behind those indices, and ElementRuns and
 * ElementsWidth read an element string through them. An error set while encoding leaves the symbol
 * with no elements.
 */
#include "FlatbarCode.h"

#include <cmath>

namespace {

using Type = TFlatColeType;

// ---------------------------------------------------------------------------
// Pattern tables. Width-digit tables hold one digit 1..4 per element, bar
// first; narrow/wide tables one 'n' or 'w' per element, bar first.

// Code 128 values 0..105, then the stop with its termination bar (106).
constexpr const char *kCode128[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};
// FNC1 is the first data value of every EAN-128 symbol, so it takes weight 1 in the modulo-103
// check.
constexpr int kCode128Fnc1 = 102;
// The stop entry has seven widths, bar first, so the symbol ends on a bar.
constexpr int kCode128Stop = 106;

// Code 93: the 43 data characters, then the shifts ($) (%) (/) (+), written
// '[' ']' '{' '}'.
constexpr std::string_view kCode93Chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%[]{}";
// Indexed by position in kCode93Chars: 43 data characters plus 4 shifts give 47 entries. Check
// values are reduced modulo 47, so they always index inside this table.
constexpr const char *kCode93[47] = {
    "131112", "111213", "111312", "111411", "121113", "121212", "121311", "111114", "131211", "141111",
    "211113", "211212", "211311", "221112", "221211", "231111", "112113", "112212", "112311", "122112",
    "132111", "111123", "111222", "111321", "121122", "131121", "212112", "212211", "211122", "211221",
    "221121", "222111", "112122", "112221", "122121", "123111", "121131", "311112", "311211", "321111",
    "112131", "113121", "211131", "121221", "312111", "311121", "122211",
};
// The stop has seven widths and ends on the termination bar; the start has six.
constexpr const char *kCode93Start = "111141";
constexpr const char *kCode93Stop = "1111411";

// Code 39: the 43 characters in value order, then the start/stop '*'.
constexpr std::string_view kCode39Chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";
// Entry 43 is '*', the start and stop; code39 skips '*' in the data so it never appears inside the
// symbol.
constexpr const char *kCode39[44] = {
    "nnnwwnwnn", "wnnwnnnnw", "nnwwnnnnw", "wnwwnnnnn", "nnnwwnnnw", "wnnwwnnnn", "nnwwwnnnn", "nnnwnnwnw",
    "wnnwnnwnn", "nnwwnnwnn", "wnnnnwnnw", "nnwnnwnnw", "wnwnnwnnn", "nnnnwwnnw", "wnnnwwnnn", "nnwnwwnnn",
    "nnnnnwwnw", "wnnnnwwnn", "nnwnnwwnn", "nnnnwwwnn", "wnnnnnnww", "nnwnnnnww", "wnwnnnnwn", "nnnnwnnww",
    "wnnnwnnwn", "nnwnwnnwn", "nnnnnnwww", "wnnnnnwwn", "nnwnnnwwn", "nnnnwnwwn", "wwnnnnnnw", "nwwnnnnnw",
    "wwwnnnnnn", "nwnnwnnnw", "wwnnwnnnn", "nwwnwnnnn", "nwnnnnwnw", "wwnnnnwnn", "nwwnnnwnn", "nwnwnwnnn",
    "nwnwnnnwn", "nwnnnwnwn", "nnnwnwnwn", "nwnnwnwnn",
};

// Full ASCII: the pair (or single character) for each code 0..127.
constexpr const char *kFullAscii[128] = {
    "%U", "$A", "$B", "$C", "$D", "$E", "$F", "$G", "$H", "$I", "$J", "$K", "$L", "$M", "$N", "$O",
    "$P", "$Q", "$R", "$S", "$T", "$U", "$V", "$W", "$X", "$Y", "$Z", "%A", "%B", "%C", "%D", "%E",
    " ",  "/A", "/B", "/C", "/D", "/E", "/F", "/G", "/H", "/I", "/J", "/K", "/L", "/M", "/N", "/O",
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "/Z", "%F", "%G", "%H", "%I", "%J",
    "%V", "A",  "B",  "C",  "D",  "E",  "F",  "G",  "H",  "I",  "J",  "K",  "L",  "M",  "N",  "O",
    "P",  "Q",  "R",  "S",  "T",  "U",  "V",  "W",  "X",  "Y",  "Z",  "%K", "%L", "%M", "%N", "%O",
    "%W", "+A", "+B", "+C", "+D", "+E", "+F", "+G", "+H", "+I", "+J", "+K", "+L", "+M", "+N", "+O",
    "+P", "+Q", "+R", "+S", "+T", "+U", "+V", "+W", "+X", "+Y", "+Z", "%P", "%Q", "%R", "%S", "%T",
};

// Codabar data characters; the start A and stop B come after them.
constexpr std::string_view kCodabarChars = "0123456789-$:/.+AB";
// Sixteen data characters, then A (16) and B (17), in the order of kCodabarChars.
constexpr const char *kCodabar[18] = {
    "nnnnnww", "nnnnwwn", "nnnwnnw", "wwnnnnn", "nnwnnwn", "wnnnnwn", "nwnnnnw", "nwnnwnn", "nwwnnnn",
    "wnnwnnn", "nnnwwnn", "nnwwnnn", "wnnnwnw", "wnwnnnw", "wnwnwnn", "nnwnwnw", "nnwwnwn", "nwnwnnw",
};
constexpr int kCodabarStart = 16; // A
constexpr int kCodabarStop = 17;  // B

// 2 of 5 digits, five elements each.
constexpr const char *kTwoOfFive[10] = {
    "nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw", "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn",
};

// EAN/UPC L code as widths, space first; R is the same widths bar first, G
// the R code read backwards (space first).
constexpr const char *kEanL[10] = {
    "3211", "2221", "2122", "1411", "1132", "1231", "1114", "1312", "1213", "3112",
};
// First digit of EAN-13 -> parity of digits 2..7 ('G' marks the G code).
constexpr const char *kEan13Parity[10] = {
    "LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG", "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL",
};
// UPC-E number system 0: check digit -> parity of the six digits.
constexpr const char *kUpcEParity[10] = {
    "GGGLLL", "GGLGLL", "GGLLGL", "GGLLLG", "GLGGLL", "GLLGGL", "GLLLGG", "GLGLGL", "GLGLLG", "GLLGLG",
};
// Five-digit add-on: check digit -> parity.
constexpr const char *kAddOn5Parity[10] = {
    "GGLLL", "GLGLL", "GLLGL", "GLLLG", "LGGLL", "LLGGL", "LLLGG", "LGLGL", "LGLLG", "LLGLG",
};
// POSTNET: '1' full bar, '0' half bar.
constexpr const char *kPostnet[10] = {
    "11000", "00011", "00101", "00110", "01001", "01010", "01100", "10001", "10010", "10100",
};

// Indexed by the stored bar-type ordinal, so the rows must stay in the order of TFlatColeType.
constexpr BarTypeNames kNames[kBarTypeCount] = {
    {"Code25IL", "Code InterLeaved 2.5", "Interleaved 2 of 5"},
    {"Code25IT", "Code Industrial 2.5", "Industrial 2 of 5"},
    {"Code25Mx", "Code Matrix 2.5", "Matrix 2 of 5"},
    {"Code39", "Code 39", "Code 39"},
    {"Code39Ext", "Code 39 Extended", "Code 39 Full ASCII"},
    {"Code128A", "Code 128A", "Code 128, code set A"},
    {"Code128B", "Code 128B", "Code 128, code set B"},
    {"Code128C", "Code 128C", "Code 128, code set C"},
    {"Code93", "Code 93", "Code 93"},
    {"Code93Ext", "Code 93 Extended", "Code 93 Full ASCII"},
    {"CodeMSI", "Code MSI", "MSI (modified Plessey)"},
    {"PostNet", "Code PostNet", "POSTNET"},
    {"Codabar", "Codabar", "Codabar"},
    {"EAN8", "EAN-8", "EAN-8"},
    {"EAN13", "EAN-13", "EAN-13"},
    {"EAN128A", "EAN-128A", "EAN-128 (GS1-128), code set A"},
    {"EAN128B", "EAN-128B", "EAN-128 (GS1-128), code set B"},
    {"EAN128C", "EAN-128C", "EAN-128 (GS1-128), code set C"},
    {"UPC_A", "UPC-A", "UPC-A"},
    {"UPC_EODD", "UPC-EODD", "UPC-E, number system 0"},
    {"UPC_EVEN", "UPC-EVEN", "UPC-E, number system 1"},
    {"UPC_S2", "UPC-Supp2", "UPC/EAN two-digit add-on"},
    {"UPC_S5", "UPC-Supp5", "UPC/EAN five-digit add-on"},
};

// ---------------------------------------------------------------------------
// Element string builders

inline void barsAndSpaces(std::string &out, const char *widths, bool barFirst)
{
    // Width digit 1..4 becomes width index 0..3, counted from '5' for a bar and from '0' for a
    // space. For example, "212222" bar first gives "606161".
    bool bar = barFirst;
    for (const char *p = widths; *p; ++p, bar = !bar)
        out += char((bar ? '5' : '0') + (*p - '1'));
}

// 'n' selects the narrow width w0 and 'w' the wide width w1. For example, "nnnwwnwnn" bar first
// gives "505160605".
inline void narrowWide(std::string &out, const char *pattern, bool barFirst)
{
    bool bar = barFirst;
    for (const char *p = pattern; *p; ++p, bar = !bar)
        out += char((bar ? '5' : '0') + (*p == 'w' ? 1 : 0));
}

// EAN/UPC digit in L, G or R code.
inline void eanDigit(std::string &out, int d, char code)
{
    // With digit 0 ("3211"), L gives "2605" (space first), R gives "7150" (bar first), and G gives
    // "0517" (reversed, space first).
    const char *w = kEanL[d];
    if (code == 'G') {
        // R read backwards: the widths reversed, space first.
        for (int i = 3, bar = 0; i >= 0; --i, bar = !bar)
            out += char((bar ? '5' : '0') + (w[i] - '1'));
    } else {
        barsAndSpaces(out, w, code == 'R');
    }
}

// Only ASCII digits count; other Unicode digits are dropped by the callers.
inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Only a..z are folded; every other unit is returned unchanged.
inline char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
// Expects a digit at i; every caller keeps only digits in the string first.
inline int digitAt(const std::u16string &s, std::size_t i) { return s[i] - u'0'; }

// Appends to out without clearing it; everything that is not an ASCII digit is discarded.
void keepDigits(std::u16string_view text, std::u16string &out)
{
    for (char16_t c : text)
        if (isDigit(c))
            out += c;
}

// Digits cut or filled with '0' to n.
void digitsTo(std::u16string_view text, std::size_t n, std::u16string &out)
{
    // Stops reading once n digits are held, so extra digits are ignored. For example, "12a3" with
    // n = 5 gives "12300".
    for (char16_t c : text) {
        if (out.size() == n)
            break;
        if (isDigit(c))
            out += c;
    }
    out.resize(n, u'0');
}

// EAN/UPC modulo 10: weight 3 on the rightmost digit and every second to its left.
int eanCheck(const std::u16string &digits, std::size_t n)
{
    // Weights run 3, 1, 3, ... from digit n-1 leftwards. For example, EAN-8 "1234567" gives
    // 7·3+6+5·3+4+3·3+2+1·3 = 60, so the check digit is 0.
    int sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += digitAt(digits, n - 1 - i) * ((i % 2 == 0) ? 3 : 1);
    // The outer % 10 turns a sum that is already a multiple of ten into 0 instead of 10.
    return (10 - sum % 10) % 10;
}

// The UPC-A check digit of six UPC-E digits under the zero-suppression rules.
int upcECheck(const std::u16string &d, int numberSystem)
{
    // The number system digit leads the eleven-digit expansion; d must hold six digits, which
    // digitsTo guarantees.
    const char16_t ns = char16_t(u'0' + numberSystem);
    std::u16string a;
    // The last UPC-E digit chooses where the zeros go. For example, "123450" becomes
    // "01200000345", whose check digit is 5.
    switch (d[5]) {
    case u'0': case u'1': case u'2':
        a = {ns, d[0], d[1], d[5], u'0', u'0', u'0', u'0', d[2], d[3], d[4]};
        break;
    case u'3':
        a = {ns, d[0], d[1], d[2], u'0', u'0', u'0', u'0', u'0', d[3], d[4]};
        break;
    case u'4':
        a = {ns, d[0], d[1], d[2], d[3], u'0', u'0', u'0', u'0', u'0', d[4]};
        break;
    default:
        a = {ns, d[0], d[1], d[2], d[3], d[4], u'0', u'0', u'0', u'0', d[5]};
        break;
    }
    return eanCheck(a, 11);
}

// Takes the digits in odd positions counting from the right, doubles them as one number and adds
// that number's digit sum to the even-position digits. For example, "1234" gives odd "24", doubled
// 48, so 1+3+4+8 = 16 and the check is 4.
int msiCheck(const std::u16string &digits)
{
    // Odd positions from the right form a number that is doubled.
    const std::size_t n = digits.size();
    // Kept left to right; the doubling below reads it from its right end.
    std::string odd;
    int sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The rightmost digit has fromRight 1, so it is always doubled.
        const std::size_t fromRight = n - i; // 1 for the rightmost
        if (fromRight % 2 == 1)
            odd += char(digits[i]);
        else
            sum += digitAt(digits, i);
    }
    // Double the number digit by digit from the right.
    std::string doubled;
    // doubled collects digits lowest first; only their sum is used, so the order has no effect.
    int carry = 0;
    for (auto it = odd.rbegin(); it != odd.rend(); ++it) {
        const int v = (*it - '0') * 2 + carry;
        doubled += char('0' + v % 10);
        carry = v / 10;
    }
    // A final carry adds one more digit, e.g. 5·2 gives "0" with a carry of 1.
    if (carry)
        doubled += char('0' + carry);
    for (char c : doubled)
        sum += c - '0';
    return (10 - sum % 10) % 10;
}

// The start value has weight 1 and each following value weights 1, 2, 3, ... by position. For
// example, start 104 with value 33 gives 137 % 103 = 34. The check is always below 103, so it
// indexes inside the table.
void code128(std::string &out, std::vector<int> &checks, int start, const std::vector<int> &values)
{
    barsAndSpaces(out, kCode128[start], true);
    int sum = start;
    int pos = 1;
    for (int v : values) {
        barsAndSpaces(out, kCode128[v], true);
        sum += v * pos++;
    }
    const int check = sum % 103;
    checks.push_back(check);
    barsAndSpaces(out, kCode128[check], true);
    barsAndSpaces(out, kCode128[kCode128Stop], true);
}

// Every character except the stop is followed by the narrow gap '0'. For example, with checksum
// on, "AB" sums 10+11 = 21, and 21 % 43 = 21 is encoded as the check.
void code39(BarcodeSymbol &s, bool checksum)
{
    narrowWide(s.elements, kCode39[43], true);
    s.elements += '0';
    int sum = 0;
    for (char16_t c : s.text) {
        // Only ASCII is looked up; a wider unit narrowed by char() could otherwise match an ASCII
        // entry.
        const std::size_t v = c < 128 ? kCode39Chars.find(char(c)) : std::string_view::npos;
        // Unknown characters and '*' add no bars but stay in s.text.
        if (v == std::string_view::npos || v == 43)
            continue;
        sum += int(v);
        narrowWide(s.elements, kCode39[v], true);
        s.elements += '0';
    }
    if (checksum) {
        const int check = sum % 43;
        s.checks.push_back(check);
        narrowWide(s.elements, kCode39[check], true);
        s.elements += '0';
    }
    narrowWide(s.elements, kCode39[43], true);
}

// Units of 128 and above are dropped. A pair's first character is the shift; for Code 93 it is
// rewritten to the bracket code that kCode93Chars places after the 43 data characters.
void fullAscii(std::u16string_view text, std::u16string &out, bool code93Shifts)
{
    for (char16_t c : text) {
        if (c >= 128)
            continue;
        for (const char *p = kFullAscii[c]; *p; ++p) {
            char16_t ch = char16_t(*p);
            if (code93Shifts && p[1] != 0) { // the first of a pair is the shift
                switch (ch) {
                case u'$': ch = u'['; break;
                case u'%': ch = u']'; break;
                case u'/': ch = u'{'; break;
                case u'+': ch = u'}'; break;
                default: break;
                }
            }
            out += ch;
        }
    }
}

// The first character outside kCode93Chars ends encoding with an error that quotes the whole
// prepared text as UTF-8; each UTF-16 unit is encoded on its own, so a surrogate pair gives two
// replacement characters.
bool code93(BarcodeSymbol &s)
{
    std::vector<int> values;
    values.reserve(s.text.size() + 2);
    for (char16_t c : s.text) {
        const std::size_t v = c < 128 ? kCode93Chars.find(char(c)) : std::string_view::npos;
        if (v == std::string_view::npos) {
            s.error = "TFlatBarcode:Code93 bad Data <";
            for (char16_t t : s.text) { // the prepared text, as UTF-8
                if (t < 0x80) {
                    s.error += char(t);
                } else if (t < 0x800) {
                    s.error += char(0xC0 | (t >> 6));
                    s.error += char(0x80 | (t & 0x3F));
                } else if (t >= 0xD800 && t < 0xE000) {
                    s.error += "\xEF\xBF\xBD"; // a surrogate half stays unnamed
                } else {
                    s.error += char(0xE0 | (t >> 12));
                    s.error += char(0x80 | ((t >> 6) & 0x3F));
                    s.error += char(0x80 | (t & 0x3F));
                }
            }
            s.error += '>';
            return false;
        }
        values.push_back(int(v));
    }
    // Weights count from the rightmost value, 1 up to maxWeight, then restart at 1. The lambda
    // reads values as it is at call time, so K includes C. For example, values [1,2] give C = 2+2
    // = 4, then [1,2,4] give K = 4+4+3 = 11.
    auto weighted = [&](int maxWeight) {
        int sum = 0;
        int weight = 1;
        for (auto it = values.rbegin(); it != values.rend(); ++it) {
            sum += *it * weight;
            weight = weight == maxWeight ? 1 : weight + 1;
        }
        return sum % 47;
    };
    const int c = weighted(20);
    values.push_back(c);
    const int k = weighted(15);
    values.push_back(k);
    s.checks = {c, k};
    barsAndSpaces(s.elements, kCode93Start, true);
    for (int v : values)
        barsAndSpaces(s.elements, kCode93[v], true);
    barsAndSpaces(s.elements, kCode93Stop, true);
    return true;
}

// Narrow elements use width 0 and wide elements width 1. Interleaved takes bars from the first
// digit of a pair and spaces from the second; Industrial makes every element a bar followed by a
// narrow space; Matrix alternates bars and spaces and starts with a w2 bar.
void twoOfFive(BarcodeSymbol &s, Type type)
{
    const std::u16string &d = s.text;
    std::string &e = s.elements;
    switch (type) {
    case Type::Code25IL:
        e += "5050";
        // An odd trailing digit would be skipped; EncodeBarcode pads interleaved text to an even
        // length before calling.
        for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
            const char *a = kTwoOfFive[digitAt(d, i)];
            const char *b = kTwoOfFive[digitAt(d, i + 1)];
            for (int k = 0; k < 5; ++k) {
                e += a[k] == 'w' ? '6' : '5';
                e += b[k] == 'w' ? '1' : '0';
            }
        }
        e += "605";
        break;
    case Type::Code25IT:
        e += "606050";
        for (std::size_t i = 0; i < d.size(); ++i)
            for (const char *p = kTwoOfFive[digitAt(d, i)]; *p; ++p)
                e += *p == 'w' ? "60" : "50";
        e += "605060";
        break;
    default: // matrix
        e += "705050";
        for (std::size_t i = 0; i < d.size(); ++i) {
            narrowWide(e, kTwoOfFive[digitAt(d, i)], true);
            e += '0';
        }
        e += "70505";
        break;
    }
}

// The guards are "505" and the centre is "05050". EAN-13 encodes no bars for its first digit,
// which only selects the parity of digits 2..7.
void eanUpc(BarcodeSymbol &s, Type type)
{
    const std::u16string &d = s.text;
    std::string &e = s.elements;
    e += "505";
    switch (type) {
    case Type::EAN13: {
        const char *parity = kEan13Parity[digitAt(d, 0)];
        for (int i = 1; i <= 6; ++i)
            eanDigit(e, digitAt(d, std::size_t(i)), parity[i - 1]);
        e += "05050";
        for (int i = 7; i <= 12; ++i)
            eanDigit(e, digitAt(d, std::size_t(i)), 'R');
        e += "505";
        break;
    }
    case Type::EAN8:
    case Type::UPC_A: {
        // Splits EAN-8's eight digits 4 + 4 and UPC-A's twelve digits 6 + 6.
        const std::size_t half = d.size() / 2;
        for (std::size_t i = 0; i < half; ++i)
            eanDigit(e, digitAt(d, i), 'L');
        e += "05050";
        for (std::size_t i = half; i < d.size(); ++i)
            eanDigit(e, digitAt(d, i), 'R');
        e += "505";
        break;
    }
    default: { // UPC-E
        // UPC-E's check digit, at index 6, is not encoded as bars; it only selects the parity.
        const char *parity = kUpcEParity[digitAt(d, 6)];
        // For number system 1, the != flips each L to G and each G to L.
        const bool invert = type == Type::UPC_EVEN;
        for (std::size_t i = 0; i < 6; ++i) {
            const bool g = (parity[i] == 'G') != invert;
            eanDigit(e, digitAt(d, i), g ? 'G' : 'L');
        }
        e += "050505";
        break;
    }
    }
}

// A two-digit add-on takes its parity from its value modulo 4; for example, "34" gives 2, so "GL".
// A five-digit add-on weights 3, 9, 3, 9, 3 from the left; for example, "52495" gives 141, so
// check 1 and parity "GLGLL". The check goes into checks but is never a bar pattern of its own.
void addOn(BarcodeSymbol &s, Type type)
{
    const std::u16string &d = s.text;
    int check;
    const char *parity;
    static constexpr const char *kAddOn2Parity[4] = {"LL", "LG", "GL", "GG"};
    if (type == Type::UPC_S2) {
        check = (digitAt(d, 0) * 9 + digitAt(d, 1) * 3) % 10;
        parity = kAddOn2Parity[(digitAt(d, 0) * 10 + digitAt(d, 1)) % 4];
    } else {
        int sum = 0;
        for (std::size_t i = 0; i < 5; ++i)
            sum += digitAt(d, i) * ((i % 2 == 0) ? 3 : 9);
        check = sum % 10;
        parity = kAddOn5Parity[check];
    }
    s.checks.push_back(check);
    // The start is a narrow bar, a narrow space and a wide bar; each following digit is preceded
    // by the separator "05".
    s.elements += "506";
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i > 0)
            s.elements += "05";
        eanDigit(s.elements, digitAt(d, i), parity[i]);
    }
}

} // namespace

// Out-of-range numbers get empty strings, never null pointers, so callers can print the result
// directly.
BarTypeNames BarTypeName(int barType)
{
    if (barType < 0 || barType >= kBarTypeCount)
        return {"", "", ""};
    return kNames[barType];
}

// Divides kMaxBarcodeModules by the fewest modules one input character adds. For example, Code 39
// gives 20000 / 13 = 1538 characters, and Code 128C gives 20000 / 5 = 4000 digits.
int MaxBarcodeTextLength(TFlatColeType type)
{
    // The fewest modules one character of the value adds, at ratio 2 (2.25
    // for matrix 2 of 5): bars, spaces and the gap between characters.
    int modules = 0;
    switch (type) {
    case Type::Code25IL:
        modules = 7; // a pair: 14
        break;
    case Type::Code25IT:
    case Type::Code39:
    case Type::Code39Ext: // a character gives one or two symbols of 13
    case Type::CodeMSI:
        modules = type == Type::Code25IT || type == Type::CodeMSI ? 12 : 13;
        break;
    case Type::Code25Mx:
        modules = 8;
        break;
    case Type::Code128A:
    case Type::Code128B:
    case Type::EAN128A:
    case Type::EAN128B:
        modules = 11;
        break;
    case Type::Code128C:
    case Type::EAN128C:
        modules = 5; // a pair of digits: 11
        break;
    case Type::Code93:
    case Type::Code93Ext:
        modules = 9;
        break;
    case Type::PostNet:
        modules = 15;
        break;
    case Type::Codabar:
        modules = 10;
        break;
    default:
        // 0 tells callers that no length limit applies.
        return 0;
    }
    return kMaxBarcodeModules / modules;
}

bool IsEanUpcType(TFlatColeType type)
{
    return type == Type::EAN8 || type == Type::EAN13 || type == Type::UPC_A || type == Type::UPC_EODD ||
           type == Type::UPC_EVEN;
}

// The listed kinds always use ratio 2.0, Matrix 2 of 5 is clamped to 2.25..3.0, and the rest keep
// the caller's ratio. For example, modul 3 and ratio 2.5 give w1 = nearbyint(7.5) = 8, w2 = 12 and
// w3 = 16.
ModuleWidths ComputeModuleWidths(TFlatColeType type, int modul, double ratio)
{
    switch (type) {
    case Type::Code25IL: case Type::Code25IT: case Type::Code39: case Type::Code39Ext: case Type::Codabar:
    case Type::EAN8: case Type::EAN13: case Type::UPC_A: case Type::UPC_EODD: case Type::UPC_EVEN:
    case Type::UPC_S2: case Type::UPC_S5:
        ratio = 2.0;
        break;
    case Type::Code25Mx:
        if (ratio < 2.25)
            ratio = 2.25;
        if (ratio > 3.0)
            ratio = 3.0;
        break;
    default:
        break;
    }
    ModuleWidths m;
    m.ratio = ratio;
    m.w[0] = modul;
    m.w[1] = int(std::nearbyint(modul * ratio)); // the default rounding mode: halves to even
    // Integer division truncates: w1 = 5 gives w2 = 7.
    m.w[2] = m.w[1] * 3 / 2;
    m.w[3] = m.w[1] * 2;
    return m;
}

// All four fields are cleared first, so a reused symbol carries nothing from an earlier call.
void EncodeBarcode(TFlatColeType type, std::u16string_view text, bool checksum, BarcodeSymbol &s)
{
    s.text.clear();
    s.checks.clear();
    s.elements.clear();
    s.error.clear();
    switch (type) {
    case Type::Code25IL:
        keepDigits(text, s.text);
        if (s.text.size() % 2 == 1) // every digit is encoded: the pairs start with a 0
            s.text.insert(s.text.begin(), u'0');
        twoOfFive(s, type);
        break;
    case Type::Code25IT:
    case Type::Code25Mx:
        keepDigits(text, s.text);
        twoOfFive(s, type);
        break;
    case Type::Code39:
        for (char16_t c : text)
            s.text += upper(c);
        code39(s, checksum);
        break;
    case Type::Code39Ext:
        fullAscii(text, s.text, false);
        code39(s, checksum);
        break;
    case Type::Code128A:
    case Type::Code128B: {
        // Set A takes ' '..'_' (values 0..63) and set B takes ' '..'~' (values 0..94); the value
        // is the offset from the space.
        const char16_t last = type == Type::Code128A ? u'_' : u'~';
        std::vector<int> values;
        for (char16_t c : text)
            if (c >= u' ' && c <= last) { // what the set cannot encode is dropped
                s.text += c;
                values.push_back(c - u' ');
            }
        code128(s.elements, s.checks, type == Type::Code128A ? 103 : 104, values);
        break;
    }
    case Type::Code128C:
    case Type::EAN128A:
    case Type::EAN128B:
    case Type::EAN128C: {
        keepDigits(text, s.text);
        const bool ean = type != Type::Code128C;
        std::u16string data = s.text;
        // Weights 1, 3, 1, ... run from the leftmost digit, unlike eanCheck. For example, "123"
        // gives 1+6+3 = 10, so the check is 0. The digit is encoded but left out of s.text.
        if (ean && checksum) {
            int sum = 0;
            for (std::size_t i = 0; i < data.size(); ++i)
                sum += digitAt(data, i) * (i % 2 == 0 ? 1 : 3);
            const int digit = sum % 10 == 0 ? 0 : 10 - sum % 10;
            s.checks.push_back(digit);
            data += char16_t(u'0' + digit);
        }
        std::vector<int> values;
        if (ean)
            values.push_back(kCode128Fnc1);
        int start;
        if (type == Type::Code128C || type == Type::EAN128C) {
            start = 105;
            if (data.size() % 2 == 1) // the pairs start with a 0, which is not shown
                data.insert(data.begin(), u'0');
            for (std::size_t i = 0; i < data.size(); i += 2)
                values.push_back(digitAt(data, i) * 10 + digitAt(data, i + 1));
        } else {
            // Data here is digits only, so the values fall in 16..25.
            start = type == Type::EAN128A ? 103 : 104;
            for (char16_t c : data)
                values.push_back(c - u' ');
        }
        code128(s.elements, s.checks, start, values);
        break;
    }
    case Type::Code93:
        for (char16_t c : text)
            s.text += upper(c);
        // The result is not needed here: the error check after the switch clears the elements.
        code93(s);
        break;
    case Type::Code93Ext:
        fullAscii(text, s.text, true);
        code93(s);
        break;
    case Type::CodeMSI: {
        keepDigits(text, s.text);
        const int check = msiCheck(s.text);
        s.checks.push_back(check);
        // Starts with a wide bar and a narrow space. Each digit's four bits go out highest first,
        // 1 as a wide bar with a narrow space and 0 as a narrow bar with a wide space. For
        // example, 5 (0101) gives "51605160".
        s.elements += "60";
        auto bits = [&](int d) {
            for (int b = 3; b >= 0; --b)
                s.elements += (d >> b) & 1 ? "60" : "51";
        };
        for (std::size_t i = 0; i < s.text.size(); ++i)
            bits(digitAt(s.text, i));
        bits(check);
        s.elements += "515";
        break;
    }
    case Type::PostNet: {
        keepDigits(text, s.text);
        int sum = 0;
        for (std::size_t i = 0; i < s.text.size(); ++i)
            sum += digitAt(s.text, i);
        // Makes the digit sum, check included, a multiple of ten; for example, "12345" sums to 15,
        // so the check is 5.
        const int check = (10 - sum % 10) % 10; // the correction digit
        s.checks.push_back(check);
        s.elements += "51";
        // Each digit is five bars: a full bar "51" or a half bar "A1", each followed by a wide
        // space, with one full frame bar at each end.
        auto digit = [&](int d) {
            for (const char *p = kPostnet[d]; *p; ++p)
                s.elements += *p == '1' ? "51" : "A1";
        };
        for (std::size_t i = 0; i < s.text.size(); ++i)
            digit(digitAt(s.text, i));
        digit(check);
        s.elements += '5';
        break;
    }
    case Type::Codabar:
        for (char16_t c : text) {
            // find returns npos for unknown characters, which is never below 16, so only the
            // sixteen data characters pass.
            const char16_t u = upper(c);
            // A and B are the start and stop characters, never data.
            if (u < 128 && kCodabarChars.find(char(u)) < std::size_t(kCodabarStart))
                s.text += u;
        }
        narrowWide(s.elements, kCodabar[kCodabarStart], true);
        s.elements += '0';
        for (char16_t c : s.text) {
            narrowWide(s.elements, kCodabar[kCodabarChars.find(char(c))], true);
            s.elements += '0';
        }
        narrowWide(s.elements, kCodabar[kCodabarStop], true);
        break;
    case Type::EAN8:
    case Type::EAN13:
    case Type::UPC_A: {
        // Digits read before the check: 7, 12 or 11, so the finished text holds 8, 13 or 12
        // digits.
        const std::size_t n = type == Type::EAN8 ? 7 : type == Type::EAN13 ? 12 : 11;
        digitsTo(text, n, s.text);
        const int check = eanCheck(s.text, n);
        s.checks.push_back(check);
        s.text += char16_t(u'0' + check);
        eanUpc(s, type);
        break;
    }
    case Type::UPC_EODD:
    case Type::UPC_EVEN: {
        // Six digits plus the check give the seven that eanUpc reads.
        digitsTo(text, 6, s.text);
        const int check = upcECheck(s.text, type == Type::UPC_EVEN ? 1 : 0);
        s.checks.push_back(check);
        s.text += char16_t(u'0' + check);
        eanUpc(s, type);
        break;
    }
    case Type::UPC_S2:
    case Type::UPC_S5:
        digitsTo(text, type == Type::UPC_S2 ? 2 : 5, s.text);
        addOn(s, type); // the add-on's digit is encoded (or implied), never shown
        break;
    }
    // A failed kind may already have appended elements; clearing them makes an error always mean
    // an empty element string.
    if (!s.error.empty())
        s.elements.clear();
}

BarcodeSymbol EncodeBarcode(TFlatColeType type, std::u16string_view text, bool checksum)
{
    BarcodeSymbol s;
    EncodeBarcode(type, text, checksum, s);
    return s;
}

// Any code outside the three ranges counts as a zero-width space.
static inline int elementWidth(char c, const ModuleWidths &m, RunKind *kind)
{
    if (c >= '0' && c <= '3') {
        *kind = RunKind::Space;
        return m.w[std::size_t(c - '0')];
    }
    if (c >= '5' && c <= '8') {
        *kind = RunKind::Bar;
        return m.w[std::size_t(c - '5')];
    }
    if (c >= 'A' && c <= 'D') {
        *kind = RunKind::HalfBar;
        return m.w[std::size_t(c - 'A')];
    }
    *kind = RunKind::Space;
    return 0;
}

// One run per element character, in order, including zero-width runs.
std::vector<BarRun> ElementRuns(std::string_view elements, const ModuleWidths &widths)
{
    std::vector<BarRun> runs;
    runs.reserve(elements.size());
    for (char c : elements) {
        RunKind kind;
        const int w = elementWidth(c, widths, &kind);
        runs.push_back({kind, w});
    }
    return runs;
}

// Adds the same widths ElementRuns would produce, without building the runs.
int ElementsWidth(std::string_view elements, const ModuleWidths &widths)
{
    int total = 0;
    RunKind kind;
    for (char c : elements)
        total += elementWidth(c, widths, &kind);
    return total;
}
