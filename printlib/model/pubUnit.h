#pragma once

// What the whole print library shares: the host's data tables, the settings
// file, the one-line font text, lenient number reading, colours and the
// millimetre/pixel factor.

#include "decimal.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QPaintDevice;

// ---------------------------------------------------------------------------
// Colours: Windows colour values, 0x00BBGGRR for an RGB colour, or a system
// colour with the high byte set (negative as a signed integer).

using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSysColor = std::int32_t(0xFF000000u);
constexpr TColor clWindowText = clSysColor | 8;
constexpr TColor clWindow = clSysColor | 5;
constexpr TColor clBtnFace = clSysColor | 15;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// A colour value as Qt draws it. System colours take fixed light-theme
// values; clNone and clDefault are transparent.
QColor ColorToQColor(TColor c);
// The RGB colour value of a Qt colour (alpha dropped); clNone for a fully
// transparent one, so that clNone read from a document is written back.
TColor QColorToColor(const QColor &c);

// Colour text: the colour's identifier where it has one ("clBlack",
// "clBtnFace", ...), otherwise "$" and eight upper-case hex digits.
QString ColorToString(TColor c);
// Reads an identifier (any case), a decimal integer, or hex with a "$" or
// "0x" prefix. False when the text is none of these.
bool StringToColor(const QString &text, TColor &out);

// ---------------------------------------------------------------------------
// Fonts

constexpr int DEFAULT_CHARSET = 1;
constexpr int GB2312_CHARSET = 134;

// A font as layout documents hold it: face, point size, colour, character
// set and the four style flags.
struct TFont {
    TFont(); // the platform's defaults (see DefaultFontName), no style
    TFont(QString name, int size, TColor color = clBlack, int charset = GB2312_CHARSET);

    QString Name;
    int Size = 9; // points
    TColor Color = clBlack;
    int Charset = DEFAULT_CHARSET; // 0..255
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    // The Qt font to draw with (face, point size, styles).
    QFont toQFont() const;
    QColor qcolor() const { return ColorToQColor(Color); }

    bool operator==(const TFont &) const = default;
};

// The platform's font face and size for a new font: the application font
// when a QGuiApplication runs, else "Sans Serif" and 9 points.
QString DefaultFontName();
int DefaultFontSize();

// Name, size, colour, character set, bold, italic, underline, strike-out,
// each followed by a comma.
QString FontToText(const TFont &font);
// Reads the fields in order until no comma is left; fields that never come
// keep the defaults of TFont().
TFont TextToFont(const QString &text);

// ---------------------------------------------------------------------------
// Numbers typed by users: 0 for a text that is not a number.

// A decimal number: optional sign, digits with an optional separator and
// digits, optional exponent, blanks around it. False for anything else and
// for a number beyond the range of a double.
bool ParseDecimalText(const QString &text, QChar decimalSeparator, double &out);

// Decimal number with the decimal separator of the user's number format.
double LenientTextToFloat(const QString &text);
// The same with a given separator (the form above uses the system locale's).
double LenientTextToFloat(const QString &text, QChar decimalSeparator);
// The same text as a decimal amount, added and written without binary
// rounding; 0 when it is not a number.
vemo::Decimal LenientTextToDecimal(const QString &text, QChar decimalSeparator);
// Whole number in the 32-bit range.
std::int32_t LenientTextToInt(const QString &text);

// Logical pixels per inch of the device along x (horizontal) or y, / 25.4.
double PixelsPerMm(const QPaintDevice *device, bool horizontal);

// Largest picture file read from the local disk.
inline constexpr qint64 kMaxPictureFileBytes = 32 << 20;
// The bytes of a picture file named by a layout: only a regular file of at
// most kMaxPictureFileBytes (a device, FIFO or folder gives false at once).
bool ReadPictureFile(const QString &path, QByteArray &bytes);

// ---------------------------------------------------------------------------
// Settings file "wql_set.ini" in the current directory, opened per access.

QString ReadSetting(const QString &section, const QString &key, const QString &def);
// Empty when written, otherwise the file's error.
QString WriteSetting(const QString &section, const QString &key, const QString &value);

// ---------------------------------------------------------------------------
// Data tables handed in by the host.

// A rectangle of texts addressed by column and row, both from 0. Only cells
// that hold text are stored, so a large declared size costs nothing; a cell
// outside the declared counts is neither stored nor read. A stored cell
// costs 16 bytes and its text (2 bytes a UTF-16 unit, 8 more past 16M
// units); cells written in any order but row by row take up to as much
// again until the next read sorts them in.
class TStringGrid {
public:
    // Counts below 1 are taken as 1.
    TStringGrid(int rowCount = 1, int colCount = 1);

    int RowCount() const { return m_rows; }
    int ColCount() const { return m_cols; }
    void SetRowCount(int n);
    void SetColCount(int n);

    // Empty for an unset cell or one outside the declared counts.
    QString Cells(int col, int row) const;
    // Ignored outside the declared counts.
    void SetCells(int col, int row, const QString &value);

    // First declared column of row 0 whose text equals `text`, case ignored;
    // -1 for none. Walks only the cells that hold text.
    int FindInRow0(const QString &text) const;
    // The cells with text of one row (in column order) or of one column from
    // `firstRow` on (in row order), within the declared counts.
    void ForEachInRow(int row, const std::function<void(int col, const QString &text)> &f) const;
    void ForEachInColumn(int col, int firstRow, const std::function<void(int row, const QString &text)> &f) const;

private:
    struct Cell {
        std::int32_t row;
        std::int32_t col;
        std::uint64_t text; // offset in the text store << 24 | length (kLong: the length precedes the text)
    };
    static constexpr std::uint64_t kLong = 0xFFFFFF;

    std::uint64_t store(const QString &value);
    QString textOf(std::uint64_t text) const;
    std::uint64_t lengthOf(std::uint64_t text) const;
    void write(std::uint64_t at, const char16_t *units, std::uint64_t n);
    // Sorts the cells written out of order in, the latest write of a cell
    // winning, and drops emptied cells.
    void settle() const;
    void compact() const;
    std::deque<Cell>::const_iterator lowerBound(int row, int col) const;

    int m_rows = 1;
    int m_cols = 1;
    mutable std::deque<Cell> m_sorted;  // by (row, col), one entry a cell
    mutable std::deque<Cell> m_pending; // written since, in write order
    mutable std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    mutable std::uint64_t m_used = 0;    // units of the text store in use
    mutable std::uint64_t m_garbage = 0; // of those, units no cell names
};

struct TGridRec {
    QString Name;
    std::unique_ptr<TStringGrid> Grid;
};

// The library-wide registry, in registration order.
std::vector<TGridRec> &GridRecs();
// Appends a table (row count set first, then the column count); names need
// not be unique.
TStringGrid *AddGridRec(const QString &name, int rowCount, int colCount);
// Frees every table and empties the registry.
void ClearGridRecs();

// The table of the first record whose name is exactly `name`; null for none.
TStringGrid *FindTable(const QString &name);
// First declared column of row 0 whose text equals the name, case ignored;
// -1 for none (also for a null table).
int ColumnIndexOf(const TStringGrid *table, const QString &columnName);
// The cell at that column in `row`; empty when the column is not in row 0.
QString CellByColumnName(const TStringGrid *table, const QString &columnName, int row);
