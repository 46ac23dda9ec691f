/*
 * Shared helpers of the print library. They convert colour numbers to and from QColor and their
 * text names, read and write the comma form of fonts, parse numbers leniently, read and write ini
 * settings and read picture files within a size limit. TStringGrid keeps only non-empty cells, as
 * a list sorted row by row, each holding a handle into an append-only UTF-16 store split into
 * fixed chunks. Writes that arrive out of order wait in a pending list that the next read merges
 * in (settle), and space freed by rewrites is reclaimed by compaction. Named grids live in one
 * process-wide list that owns them.
 */
#include "pubUnit.h"

#include "inifile.h"
#include "textutil.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPaintDevice>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

namespace {

// Light-theme values of the system colours 0..30, as RGB.
constexpr std::uint32_t kSystemRgb[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,
};

// Pairs a colour value with its identifier, used both to name a value and to read a name.
struct ColorIdent {
    TColor value;
    const char *name;
};

// Marks a system colour by index; ColorToQColor recognises such values by their top byte being
// 0xFF and looks the index up in kSystemRgb.
constexpr TColor sys(int index) { return clSysColor | index; }

// ColorToString returns the name of the first entry whose value matches, and StringToColor the
// value of the first name that matches ignoring case.
const ColorIdent kColorIdents[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {sys(10), "clActiveBorder"},
    {sys(2), "clActiveCaption"},
    {sys(12), "clAppWorkSpace"},
    {sys(1), "clBackground"},
    {sys(15), "clBtnFace"},
    {sys(20), "clBtnHighlight"},
    {sys(16), "clBtnShadow"},
    {sys(18), "clBtnText"},
    {sys(9), "clCaptionText"},
    {clDefault, "clDefault"},
    {sys(27), "clGradientActiveCaption"},
    {sys(28), "clGradientInactiveCaption"},
    {sys(17), "clGrayText"},
    {sys(13), "clHighlight"},
    {sys(14), "clHighlightText"},
    {sys(26), "clHotLight"},
    {sys(11), "clInactiveBorder"},
    {sys(3), "clInactiveCaption"},
    {sys(19), "clInactiveCaptionText"},
    {sys(24), "clInfoBk"},
    {sys(23), "clInfoText"},
    {sys(4), "clMenu"},
    {sys(30), "clMenuBar"},
    {sys(29), "clMenuHighlight"},
    {sys(7), "clMenuText"},
    {clNone, "clNone"},
    {sys(0), "clScrollBar"},
    {sys(21), "cl3DDkShadow"},
    {sys(22), "cl3DLight"},
    {sys(5), "clWindow"},
    {sys(6), "clWindowFrame"},
    {sys(8), "clWindowText"},
};

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Decimal integer with an optional sign, nothing else around it.
bool parseInt32(const QString &s, std::int32_t &out)
{
    if (s.isEmpty())
        return false;
    qsizetype i = 0;
    bool negative = false;
    if (s[0] == u'+' || s[0] == u'-') {
        negative = s[0] == u'-';
        ++i;
    }
    if (i == s.size())
        return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i]))
            return false;
        v = v * 10 + (s[i].unicode() - u'0');
        // Allowing one past the maximum lets "-2147483648" through, since its magnitude 2147483648
        // only fits after negation. Failing at once on larger values also keeps the int64 from
        // overflowing on long digit strings.
        if (v > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    // Catches "+2147483648" and "2147483648", which passed the loop at exactly max+1.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    out = std::int32_t(v);
    return true;
}

bool parseHex32(const QString &digits, TColor &out)
{
    // Eight hex digits at most, so the value always fits 32 bits; "$" or "0x" alone gives empty
    // digits and fails.
    if (digits.isEmpty() || digits.size() > 8)
        return false;
    std::uint32_t v = 0;
    for (QChar c : digits) {
        int d;
        if (isDigit(c))
            d = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c.unicode() - u'A' + 10;
        else
            return false;
        v = (v << 4) | std::uint32_t(d);
    }
    out = TColor(v);
    return true;
}

} // namespace

// --- colours -----------------------------------------------------------------

QColor ColorToQColor(TColor c)
{
    if (c == clNone || c == clDefault)
        return QColor(Qt::transparent);
    // A top byte of 0xFF marks a system colour: the low byte indexes the light-theme table, and an
    // index past its end gives black.
    if ((std::uint32_t(c) & 0xFF000000u) == 0xFF000000u) {
        const std::uint32_t index = std::uint32_t(c) & 0xFFu;
        const std::uint32_t rgb = index < std::size(kSystemRgb) ? kSystemRgb[index] : 0;
        return QColor(int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    }
    // Any other value keeps only its low 24 bits, so a stray high byte that is not 0xFF is
    // ignored.
    return vemo::colorFromBgr(std::uint32_t(c) & 0xFFFFFFu);
}

TColor QColorToColor(const QColor &c)
{
    // Only a valid, fully transparent colour becomes clNone; an invalid QColor goes through
    // bgrFromColor like any other.
    if (c.isValid() && c.alpha() == 0)
        return clNone;
    return TColor(vemo::bgrFromColor(c));
}

QString ColorToString(TColor c)
{
    for (const ColorIdent &ident : kColorIdents)
        if (ident.value == c)
            return QString::fromLatin1(ident.name);
    // Unnamed values become "$" and eight upper-case hex digits, e.g. 0x1234 gives "$00001234",
    // which StringToColor reads back.
    return u'$' + QString::number(std::uint32_t(c), 16).toUpper().rightJustified(8, u'0');
}

bool StringToColor(const QString &text, TColor &out)
{
    // Tried in order: a table name ignoring case, "$" hex, "0x" hex, then a signed decimal such as
    // "-16777201". On failure out is left untouched.
    const QString t = text.trimmed();
    for (const ColorIdent &ident : kColorIdents)
        if (t.compare(QLatin1String(ident.name), Qt::CaseInsensitive) == 0) {
            out = ident.value;
            return true;
        }
    if (t.startsWith(u'$'))
        return parseHex32(t.mid(1), out);
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return parseHex32(t.mid(2), out);
    std::int32_t v;
    if (!parseInt32(t, v))
        return false;
    out = v;
    return true;
}

// --- fonts -------------------------------------------------------------------

QString DefaultFontName()
{
    // The application font is asked for only when a QGuiApplication exists; without one, a fixed
    // family is returned.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::font().family();
    return QStringLiteral("Sans Serif");
}

int DefaultFontSize()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // pointSize() is -1 when the font size was set in pixels, hence the check and the fallback
        // of 9.
        const int pt = QGuiApplication::font().pointSize();
        if (pt > 0)
            return pt;
    }
    return 9;
}

TFont::TFont() : Name(DefaultFontName()), Size(DefaultFontSize()) {}

TFont::TFont(QString name, int size, TColor color, int charset)
    : Name(std::move(name)), Size(size), Color(color), Charset(charset)
{
}

QFont TFont::toQFont() const
{
    QFont f(Name);
    // A size of zero or less falls back to the default size.
    f.setPointSize(Size > 0 ? Size : DefaultFontSize());
    f.setBold(Bold);
    f.setItalic(Italic);
    f.setUnderline(Underline);
    f.setStrikeOut(StrikeOut);
    return f;
}

QString FontToText(const TFont &font)
{
    auto flag = [](bool on) { return on ? QStringLiteral("1,") : QStringLiteral("0,"); };
    // Every field, the last included, ends with a comma, e.g. "Arial,9,0,134,1,0,0,0,", which
    // TextToFont needs in order to read the last field.
    return font.Name + u',' + QString::number(font.Size) + u',' + QString::number(font.Color) + u','
        + QString::number(font.Charset) + u',' + flag(font.Bold) + flag(font.Italic) + flag(font.Underline)
        + flag(font.StrikeOut);
}

// Starts from a default TFont and overwrites fields in order; a field with no comma after it is
// not read, so "Arial,12" sets only the name.
TFont TextToFont(const QString &text)
{
    TFont font;
    QString rest = text;
    for (int field = 1; field <= 8; ++field) {
        const qsizetype comma = rest.indexOf(u',');
        if (comma < 0)
            break;
        const QString value = rest.left(comma);
        rest = rest.mid(comma + 1);
        std::int32_t n = 0;
        switch (field) {
        case 1:
            font.Name = value;
            break;
        case 2:
            // A size that is not an integer becomes 8, not the default size.
            font.Size = parseInt32(value, n) ? n : 8;
            break;
        case 3:
            font.Color = parseInt32(value, n) ? n : 0;
            break;
        case 4:
            // A charset outside 0..255 or not a number falls back to GB2312_CHARSET.
            font.Charset = parseInt32(value, n) && n >= 0 && n <= 255 ? n : GB2312_CHARSET;
            break;
        case 5:
            // The flags are ORed with the default, so "0" or any text other than "1" leaves the
            // default flag as it was.
            font.Bold = font.Bold || value == u"1";
            break;
        case 6:
            font.Italic = font.Italic || value == u"1";
            break;
        case 7:
            font.Underline = font.Underline || value == u"1";
            break;
        case 8:
            font.StrikeOut = font.StrikeOut || value == u"1";
            break;
        }
    }
    return font;
}

// --- numbers -----------------------------------------------------------------

bool ParseDecimalText(const QString &text, QChar sep, double &out)
{
    vemo::Decimal d;
    if (!vemo::Decimal::parse(text, sep, d))
        return false;
    out = d.toDouble();
    return true;
}

vemo::Decimal LenientTextToDecimal(const QString &text, QChar sep)
{
    vemo::Decimal d;
    // A text that does not parse gives a default-constructed Decimal.
    return vemo::Decimal::parse(text, sep, d) ? d : vemo::Decimal();
}

double LenientTextToFloat(const QString &text, QChar sep)
{
    double v = 0;
    return ParseDecimalText(text, sep, v) ? v : 0;
}

double LenientTextToFloat(const QString &text)
{
    const QString point = QLocale::system().decimalPoint();
    // Uses the first character of the system locale's decimal point, or "." when the locale gives
    // none.
    return LenientTextToFloat(text, point.isEmpty() ? QChar(u'.') : point[0]);
}

std::int32_t LenientTextToInt(const QString &text)
{
    std::int32_t v = 0;
    return parseInt32(text.trimmed(), v) ? v : 0;
}

double PixelsPerMm(const QPaintDevice *device, bool horizontal)
{
    // Without a device, 96 dpi is assumed: 96 / 25.4 gives about 3.78 pixels per millimetre.
    if (!device)
        return 96.0 / 25.4;
    return (horizontal ? device->logicalDpiX() : device->logicalDpiY()) / 25.4;
}

// --- settings ----------------------------------------------------------------

namespace {
const QString kSettingsFile = QStringLiteral("wql_set.ini");
}

QString ReadSetting(const QString &section, const QString &key, const QString &def)
{
    // The ini file is opened on each call; a key that exists with an empty value returns empty,
    // not def.
    const vemo::IniFile ini(kSettingsFile);
    return ini.keyExists(section, key) ? ini.readString(section, key) : def;
}

QString WriteSetting(const QString &section, const QString &key, const QString &value)
{
    vemo::IniFile ini(kSettingsFile);
    // An empty string means success; otherwise the ini file's last error text is returned.
    return ini.writeString(section, key, value) ? QString() : ini.lastError();
}

// --- data tables -------------------------------------------------------------

namespace {

constexpr std::uint64_t kChunkUnits = 1u << 20; // text store blocks of 2 MB

} // namespace

TStringGrid::TStringGrid(int rowCount, int colCount)
{
    SetRowCount(rowCount);
    SetColCount(colCount);
}

// Both counts are at least 1; shrinking them leaves stored cells in place but hides them from the
// readers.
void TStringGrid::SetRowCount(int n) { m_rows = n < 1 ? 1 : n; }

void TStringGrid::SetColCount(int n) { m_cols = n < 1 ? 1 : n; }

// Allocates chunks up to the one holding at, then copies across chunk borders. For example, at =
// kChunkUnits - 2 and n = 5 put 2 units at the end of chunk 0 and 3 at the start of chunk 1.
void TStringGrid::write(std::uint64_t at, const char16_t *units, std::uint64_t n)
{
    while (n > 0) {
        const std::uint64_t chunk = at / kChunkUnits, offset = at % kChunkUnits;
        while (m_chunks.size() <= chunk)
            m_chunks.push_back(std::make_unique<char16_t[]>(kChunkUnits));
        const std::uint64_t part = std::min(n, kChunkUnits - offset);
        std::copy(units, units + part, m_chunks[chunk].get() + offset);
        at += part;
        units += part;
        n -= part;
    }
}

// Appends the text and returns a handle whose upper bits are the start unit (at shifted by 24) and
// whose bits under kLong are the length. Texts too long for that field store kLong there instead,
// with the length written as four 16-bit units, least significant first, ahead of the text.
std::uint64_t TStringGrid::store(const QString &value)
{
    const auto n = std::uint64_t(value.size());
    const std::uint64_t at = m_used;
    if (n >= kLong) {
        const char16_t length[4] = {char16_t(n), char16_t(n >> 16), char16_t(n >> 32), char16_t(n >> 48)};
        write(at, length, 4);
        write(at + 4, reinterpret_cast<const char16_t *>(value.utf16()), n);
        m_used += 4 + n;
        return at << 24 | kLong;
    }
    write(at, reinterpret_cast<const char16_t *>(value.utf16()), n);
    m_used += n;
    return at << 24 | n;
}

std::uint64_t TStringGrid::lengthOf(std::uint64_t text) const
{
    const std::uint64_t n = text & kLong;
    if (n != kLong)
        return n;
    const std::uint64_t at = text >> 24;
    std::uint64_t length = 0;
    // Reassembles the four length units from the most significant (index 3) down; they may lie
    // across a chunk border.
    for (int i = 3; i >= 0; --i)
        length = length << 16 | m_chunks[(at + i) / kChunkUnits][(at + i) % kChunkUnits];
    return length;
}

QString TStringGrid::textOf(std::uint64_t text) const
{
    std::uint64_t n = lengthOf(text);
    // Long texts begin after their four length units.
    std::uint64_t at = (text >> 24) + ((text & kLong) == kLong ? 4 : 0);
    QString out(qsizetype(n), Qt::Uninitialized);
    auto *dst = reinterpret_cast<char16_t *>(out.data());
    while (n > 0) {
        const std::uint64_t offset = at % kChunkUnits;
        const std::uint64_t part = std::min(n, kChunkUnits - offset);
        const char16_t *src = m_chunks[at / kChunkUnits].get() + offset;
        dst = std::copy(src, src + part, dst);
        at += part;
        n -= part;
    }
    return out;
}

namespace {

// Units a stored text takes in the text store.
std::uint64_t footprint(std::uint64_t length)
{
    // Must agree with store: long texts take four more units for their length.
    return length >= 0xFFFFFF ? length + 4 : length;
}

} // namespace

// Finds the first cell at or after (row, col) in row-major order; m_sorted is kept in that order.
std::deque<TStringGrid::Cell>::const_iterator TStringGrid::lowerBound(int row, int col) const
{
    return std::lower_bound(
        m_sorted.cbegin(), m_sorted.cend(), std::pair(row, col),
        [](const Cell &c, const std::pair<int, int> &key) { return std::pair(c.row, c.col) < key; });
}

void TStringGrid::settle() const
{
    if (m_pending.empty())
        return;
    // Later writes stand later in the text store.
    std::sort(m_pending.begin(), m_pending.end(), [](const Cell &a, const Cell &b) {
        // Equal cells are ordered by handle, and a later store has a larger start, so the last of
        // each run is the newest write.
        return std::tie(a.row, a.col, a.text) < std::tie(b.row, b.col, b.text);
    });
    std::deque<Cell> merged;
    // Only the space is counted as garbage; the units stay in the store until compaction.
    auto drop = [this](const Cell &c) { m_garbage += footprint(lengthOf(c.text)); };
    auto keep = [&merged](const Cell &c) {
        // The length bits are zero for an empty write, so it is not kept and the cell disappears.
        if ((c.text & kLong) != 0)
            merged.push_back(c);
    };
    auto s = m_sorted.cbegin();
    for (auto p = m_pending.cbegin(); p != m_pending.cend();) {
        auto last = p;
        while (std::next(last) != m_pending.cend() && std::next(last)->row == p->row && std::next(last)->col == p->col)
            drop(*last++);
        for (; s != m_sorted.cend() && std::pair(s->row, s->col) < std::pair(p->row, p->col); ++s)
            merged.push_back(*s);
        // A settled cell that the newest write replaces is dropped as well.
        if (s != m_sorted.cend() && s->row == p->row && s->col == p->col)
            drop(*s++);
        keep(*last);
        p = std::next(last);
    }
    for (; s != m_sorted.cend(); ++s)
        merged.push_back(*s);
    m_sorted.swap(merged);
    m_pending.clear();
    // Compacts only once more than one chunk is garbage and garbage is over half of all used
    // units, so rewrites cost amortised linear time.
    if (m_garbage > kChunkUnits && m_garbage * 2 > m_used)
        compact();
}

void TStringGrid::compact() const
{
    // A new store holding only what the cells name.
    TStringGrid fresh;
    // Copies the texts in cell order into a new store, so each handle points to a fresh, dense
    // position.
    for (Cell &c : m_sorted)
        c.text = fresh.store(textOf(c.text));
    m_chunks.swap(fresh.m_chunks);
    m_used = fresh.m_used;
    m_garbage = 0;
}

QString TStringGrid::Cells(int col, int row) const
{
    // Out-of-range positions read as empty without settling.
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return {};
    settle();
    const auto it = lowerBound(row, col);
    return it != m_sorted.cend() && it->row == row && it->col == col ? textOf(it->text) : QString();
}

void TStringGrid::SetCells(int col, int row, const QString &value)
{
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return;
    if (m_pending.empty()) {
        // With nothing pending, a cell after the last one is appended directly, so filling row by
        // row never sorts; an empty value then needs no entry at all.
        const bool last = m_sorted.empty() || std::pair(m_sorted.back().row, m_sorted.back().col) < std::pair(row, col);
        if (last) { // filled row by row: stays in order
            if (!value.isEmpty())
                m_sorted.push_back(Cell{row, col, store(value)});
            return;
        }
        // Reached only when the last cell is not before (row, col), so lowerBound never returns
        // the end here.
        auto it = m_sorted.begin() + (lowerBound(row, col) - m_sorted.cbegin());
        if (it->row == row && it->col == col && !value.isEmpty()) { // rewritten (an emptied cell settles out)
            const std::uint64_t old = lengthOf(it->text);
            const auto n = std::uint64_t(value.size());
            // A shorter or equal text overwrites the old units and keeps the start, and the unused
            // tail counts as garbage. Long texts are always stored anew, because their length
            // prefix would not change.
            if (n <= old && n < kLong && old < kLong) { // in place
                write(it->text >> 24, reinterpret_cast<const char16_t *>(value.utf16()), n);
                m_garbage += old - n;
                it->text = (it->text >> 24) << 24 | n;
            } else {
                m_garbage += footprint(old);
                it->text = store(value);
            }
            return;
        }
    }
    // A new cell in the middle, an emptied cell or a write while others are pending goes to the
    // pending list.
    m_pending.push_back(Cell{row, col, store(value)});
    // Rewrites of a few cells in any order stay bounded: settled when the
    // writes since outnumber the cells.
    if (m_pending.size() > std::max<std::size_t>(m_sorted.size(), 1u << 16))
        settle();
}

void TStringGrid::ForEachInRow(int row, const std::function<void(int col, const QString &text)> &f) const
{
    if (row < 0 || row >= m_rows)
        return;
    settle();
    // Visits cells in column order and stops at m_cols even if cells beyond it are still stored.
    for (auto it = lowerBound(row, 0); it != m_sorted.cend() && it->row == row && it->col < m_cols; ++it)
        f(it->col, textOf(it->text));
}

void TStringGrid::ForEachInColumn(int col, int firstRow,
                                  const std::function<void(int row, const QString &text)> &f) const
{
    if (col < 0 || col >= m_cols)
        return;
    settle();
    // From each row that holds text to the next one.
    for (auto it = lowerBound(std::max(0, firstRow), col); it != m_sorted.cend() && it->row < m_rows;) {
        if (it->col == col)
            f(it->row, textOf(it->text));
        it = lowerBound(it->col < col ? it->row : it->row + 1, col);
    }
}

int TStringGrid::FindInRow0(const QString &text) const
{
    settle();
    // Row 0 ends where row 1 begins.
    const auto end = lowerBound(1, 0);
    if (text.isEmpty()) {
        // The first column without text.
        int c = 0;
        // Counts consecutive columns from 0 that hold text; with cells in columns 0, 1 and 3 it
        // returns 2.
        for (auto it = m_sorted.cbegin(); it != end && it->col == c; ++it)
            ++c;
        return c < m_cols ? c : -1;
    }
    // The first column whose text matches ignoring case, or -1 if none does.
    for (auto it = m_sorted.cbegin(); it != end && it->col < m_cols; ++it)
        if (textOf(it->text).compare(text, Qt::CaseInsensitive) == 0)
            return it->col;
    return -1;
}

std::vector<TGridRec> &GridRecs()
{
    // One process-wide list; it owns every grid until ClearGridRecs.
    static std::vector<TGridRec> recs;
    return recs;
}

// The returned pointer stays owned by the list and is valid until ClearGridRecs; names may repeat.
TStringGrid *AddGridRec(const QString &name, int rowCount, int colCount)
{
    auto grid = std::make_unique<TStringGrid>();
    grid->SetRowCount(rowCount);
    grid->SetColCount(colCount);
    TStringGrid *raw = grid.get();
    GridRecs().push_back(TGridRec{name, std::move(grid)});
    return raw;
}

void ClearGridRecs()
{
    GridRecs().clear();
}

TStringGrid *FindTable(const QString &name)
{
    // With repeated names, the grid added first is found.
    for (const TGridRec &rec : GridRecs())
        if (rec.Name == name)
            return rec.Grid.get();
    return nullptr;
}

int ColumnIndexOf(const TStringGrid *table, const QString &columnName)
{
    return table ? table->FindInRow0(columnName) : -1;
}

QString CellByColumnName(const TStringGrid *table, const QString &columnName, int row)
{
    const int col = ColumnIndexOf(table, columnName);
    // An unknown table or column gives an empty string, as does an empty cell.
    return col < 0 ? QString() : table->Cells(col, row);
}

bool ReadPictureFile(const QString &path, QByteArray &bytes)
{
    bytes.clear();
    if (path.isEmpty())
        return false;
    // Opened without waiting (a FIFO with no writer would wait for ever),
    // then checked on the open file itself.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Only regular files of at most kMaxPictureFileBytes are read; the size is taken from the open
    // descriptor.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPictureFileBytes;
    if (ok) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (ok && got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            // Reads interrupted by a signal are retried.
            if (n < 0 && errno == EINTR)
                continue;
            // A zero read before the expected size (the file shrank) fails the whole read.
            ok = n > 0;
            got += ok ? qsizetype(n) : 0;
        }
        // A file that grew meanwhile is not read past the limit either.
        char extra = 0;
        ok = ok && ::read(fd, &extra, 1) == 0;
    }
    ::close(fd);
    // On any failure bytes is left empty, so callers never see a partial picture.
    if (!ok)
        bytes.clear();
    return ok;
}
