// Workbook export speed: 100,000 rows by 15 columns from a dataset into
// .xls and .xlsx, each beside a bare loop that writes the same cells from
// texts and numbers rendered beforehand: for .xls a bare BIFF8 record loop
// (shared strings and cell records in one pass, then the compound file,
// saved as the export saves its file: a new one synced and renamed),
// for .xlsx libxlsxwriter alone. Each pair runs alternately.
// Goals (median ratios): .xls at most 1.5x its bare loop, .xlsx at most
// 1.15x its bare loop.
// Usage: bench_export [--short] [rows] [pairs] [folder]

#include "benchkit.h"
#include "dataset.h"
#include "export.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <variant>
#include <vector>

using vemo::FieldType;

namespace {

constexpr int Columns = 15;

void fill(vemo::MemDataset &ds, int rows)
{
    const FieldType types[Columns] = {FieldType::String,  FieldType::Date,     FieldType::String,   FieldType::String,
                                      FieldType::Currency, FieldType::Integer, FieldType::Float,    FieldType::String,
                                      FieldType::String,  FieldType::Currency, FieldType::Integer,  FieldType::String,
                                      FieldType::Float,   FieldType::String,   FieldType::String};
    for (int c = 0; c < Columns; ++c)
        ds.addField(QStringLiteral("f%1").arg(c), types[c], QStringLiteral("列%1").arg(c));
    const QStringList kinds{QStringLiteral("工资收入"), QStringLiteral("餐饮费用"), QStringLiteral("交通出行"),
                            QStringLiteral("办公用品"), QStringLiteral("房租水电")};
    ds.disableControls();
    QList<QVariant> v(Columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < Columns; ++c) {
            switch (types[c]) {
            case FieldType::String:
                v[c] = c % 3 ? kinds[(r + c) % kinds.size()] : QStringLiteral("备注%1-%2").arg(r).arg(c);
                break;
            case FieldType::Date:
                v[c] = QDate(2025, 1, 1).addDays(r % 365);
                break;
            case FieldType::Integer:
                v[c] = qint64(r * 7 + c);
                break;
            default:
                v[c] = r * 1.25 + c;
                break;
            }
        }
        ds.appendRow(v);
    }
    ds.enableControls();
}

// The cells as the export makes them, so the bare loops write the same:
// texts, numbers, and numbers shown with two decimals.
struct TwoDecimals {
    double value;
};
struct Rendered {
    std::variant<std::monostate, std::string, double, TwoDecimals> cell;
    std::u16string utf16; // the text, for the BIFF8 loop
};
using Table = std::vector<std::vector<Rendered>>; // the title row first

bool bareXlsx(const QString &path, const Table &cells)
{
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new_opt(file.constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "bench");
    lxw_format *twoDecimals = workbook_add_format(wb);
    format_set_num_format(twoDecimals, "0.00");
    for (size_t r = 0; r < cells.size(); ++r) {
        for (size_t c = 0; c < cells[r].size(); ++c) {
            const auto &cell = cells[r][c].cell;
            if (const auto *s = std::get_if<std::string>(&cell))
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), s->c_str(), nullptr);
            else if (const auto *d = std::get_if<double>(&cell))
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), *d, nullptr);
            else if (const auto *t = std::get_if<TwoDecimals>(&cell))
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), t->value, twoDecimals);
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

// --- the bare BIFF8 loop ---------------------------------------------------

void le(std::string &b, unsigned v, int bytes)
{
    // Writes the low `bytes` bytes of v, least significant first: le(b, 0x0600, 2) appends 0x00
    // then 0x06, and any higher bits of v are dropped.
    for (int i = 0; i < bytes; ++i)
        b.push_back(char((v >> (8 * i)) & 0xFF));
}

// A record is a two-byte id, a two-byte payload length, then the payload; the length keeps only 16
// bits, so callers keep payloads small (the string records stop at 8224 bytes).
void rec(std::string &b, unsigned id, const std::string &data)
{
    le(b, id, 2);
    le(b, unsigned(data.size()), 2);
    b += data;
}

// Builds a fixed 16-byte payload (four two-byte fields, then two four-byte ones) whose second
// field is the caller's type; the globals and every sheet each open with one.
std::string bof(unsigned type)
{
    std::string d;
    le(d, 0x0600, 2);
    le(d, type, 2);
    le(d, 0x0DBB, 2);
    le(d, 0x07CC, 2);
    le(d, 0, 4);
    le(d, 6, 4);
    return d;
}

void putChars(std::string &b, std::u16string_view s)
{
    for (char16_t c : s)
        le(b, c, 2);
}

// A one-byte character count, a flag byte of 1, then the UTF-16 units, two bytes each; u"宋体" gives
// 2, 1 and four bytes of text.
std::string shortString(std::u16string_view s)
{
    std::string d;
    d.push_back(char(s.size()));
    d.push_back(1);
    putChars(d, s);
    return d;
}

// A 20-byte payload; `format` picks the number format and `style` picks between the two values of
// the third field.
std::string xfRecord(unsigned format, bool style, unsigned used)
{
    std::string d;
    le(d, 0, 2);
    le(d, format, 2);
    le(d, style ? 0xFFF5 : 0x0001, 2);
    d += char(0x20);
    d += char(0);
    d += char(0);
    d += char(used);
    le(d, 0, 4);
    le(d, 0, 4);
    le(d, 0x20C0, 2);
    return d;
}

// A 128-byte directory entry: the name and its terminator padded to 64 bytes, then the name's byte
// length including the terminator ("Workbook" gives 18), type, a flag byte, two all-ones fields,
// the child, 36 zero bytes, start sector and size. An empty name gives an entry of zeros with
// length 0.
std::string dirEntry(std::u16string_view name, unsigned type, unsigned child, unsigned start, unsigned size)
{
    std::string d;
    putChars(d, name);
    if (!name.empty())
        le(d, 0, 2);
    d.resize(64, '\0');
    le(d, name.empty() ? 0 : unsigned((name.size() + 1) * 2), 2);
    d += char(type);
    d += char(name.empty() ? 0 : 1);
    le(d, 0xFFFFFFFF, 4);
    le(d, 0xFFFFFFFF, 4);
    le(d, child, 4);
    d.append(20, '\0');
    d.append(16, '\0');
    le(d, start, 4);
    le(d, size, 4);
    le(d, 0, 4);
    return d;
}

// Writes the file in three parts: each sheet's cell records first (which fills the shared string
// list), then the globals with those strings, then the compound file around them.
bool bareXls(const QString &path, const Table &cells)
{
    constexpr size_t perSheet = 65535;
    const size_t dataRows = cells.size() - 1;
    // 65535 data rows per sheet plus the repeated title row; 100,000 rows give (100000 + 65534) /
    // 65535 = 2 sheets.
    const size_t sheets = std::max<size_t>(1, (dataRows + perSheet - 1) / perSheet);
    // The keys are views into the table's utf16 texts, so `cells` must outlive this map; equal
    // texts share one index.
    std::unordered_map<std::u16string_view, unsigned> index;
    std::vector<std::u16string_view> strings;
    unsigned total = 0;
    std::vector<std::string> body(sheets);
    // Packs id, size, row, column and format as five little-endian 16-bit values into one 10-byte
    // head.
    auto cellHead = [](std::string &b, unsigned id, unsigned size, size_t row, size_t col, unsigned xf) {
        char h[10];
        const unsigned v[5] = {id, size, unsigned(row), unsigned(col), xf};
        for (int i = 0; i < 5; ++i) {
            h[2 * i] = char(v[i] & 0xFF);
            h[2 * i + 1] = char(v[i] >> 8);
        }
        b.append(h, 10);
    };
    // `r` runs across sheets and starts at 1, past the title row; `line` is the row number within
    // the sheet.
    for (size_t s = 0, r = 1; s < sheets; ++s) {
        std::string &b = body[s];
        // 18 bytes per cell is a number cell: the 10-byte head plus eight bytes of value.
        b.reserve(std::min(perSheet, dataRows) * Columns * 18);
        const size_t end = std::min(dataRows + 1, r + perSheet);
        for (size_t line = 0; line == 0 || r < end; ++line) {
            const auto &row = line == 0 ? cells[0] : cells[r++];
            for (size_t c = 0; c < row.size(); ++c) {
                const Rendered &cell = row[c];
                // Plain numbers use format 15 and two-decimal numbers format 16, which are the
                // last two of the 17 format records written below; the eight bytes are the
                // double's own bytes.
                if (const auto *d = std::get_if<double>(&cell.cell)) {
                    cellHead(b, 0x0203, 14, line, c, 15);
                    b.append(reinterpret_cast<const char *>(d), 8);
                } else if (const auto *t = std::get_if<TwoDecimals>(&cell.cell)) {
                    cellHead(b, 0x0203, 14, line, c, 16);
                    b.append(reinterpret_cast<const char *>(&t->value), 8);
                } else if (std::holds_alternative<std::string>(cell.cell)) {
                    // `total` counts every text cell, while `strings` holds each distinct text
                    // once, in first-seen order.
                    const auto [it, added] = index.try_emplace(cell.utf16, unsigned(strings.size()));
                    if (added)
                        strings.push_back(cell.utf16);
                    ++total;
                    cellHead(b, 0x00FD, 10, line, c, 15);
                    le(b, it->second, 4);
                }
            }
        }
    }

    std::string g;
    rec(g, 0x0809, bof(0x0005));
    rec(g, 0x0042, std::string("\xB0\x04", 2));
    {
        std::string d;
        for (unsigned v : {0u, 0u, 0x3A98u, 0x2328u, 0x0038u, 0u, 0u, 1u, 0x0258u})
            le(d, v, 2);
        rec(g, 0x003D, d);
    }
    // Four identical records, each ending in the same short string.
    for (int i = 0; i < 4; ++i) {
        std::string d;
        for (unsigned v : {220u, 0u, 0x7FFFu, 400u, 0u})
            le(d, v, 2);
        d += std::string("\0\0\x86\0", 4) + shortString(u"宋体");
        rec(g, 0x0031, d);
    }
    // 17 format records in order: index 0, indexes 1 to 14, then 15 and 16, the two that cells
    // refer to.
    rec(g, 0x00E0, xfRecord(0, true, 0));
    for (int i = 1; i < 15; ++i)
        rec(g, 0x00E0, xfRecord(0, true, 0xF4));
    rec(g, 0x00E0, xfRecord(0, false, 0));
    rec(g, 0x00E0, xfRecord(2, false, 0x04));
    rec(g, 0x0293, std::string("\x00\x80\x00\xFF", 4));
    std::vector<size_t> offsetAt;
    for (size_t s = 0; s < sheets; ++s) {
        // Remembers where this record's first four payload bytes sit (past the 4-byte record
        // head); they are zero for now and get the sheet's stream offset once the globals are
        // complete.
        offsetAt.push_back(g.size() + 4);
        rec(g, 0x0085, std::string(6, '\0') + shortString(s ? u"基准(2)" : u"基准"));
    }
    std::string ext, r;
    // One index entry for every `dsst` strings, at least 8 apart; with 200,000 distinct texts,
    // (200000 + 127) / 128 = 1563.
    const unsigned dsst = std::max<unsigned>(8, unsigned((strings.size() + 127) / 128));
    le(ext, dsst, 2);
    unsigned id = 0x00FC;
    le(r, total, 4);
    le(r, unsigned(strings.size()), 4);
    for (size_t k = 0; k < strings.size(); ++k) {
        std::u16string_view s = strings[k];
        // Before a string starts, its 3-byte head and up to two characters must fit in the
        // 8224-byte record; if not, the record is flushed and the rest go out under the second id.
        if (r.size() + 3 + std::min<size_t>(s.size(), 2) * 2 > 8224) {
            rec(g, id, r);
            r.clear();
            id = 0x003C;
        }
        // Each indexed string's entry holds its absolute stream position (record head included)
        // and its offset within the current record.
        if (k % dsst == 0) {
            le(ext, unsigned(g.size() + 4 + r.size()), 4);
            le(ext, unsigned(4 + r.size()), 2);
            le(ext, 0, 2);
        }
        le(r, unsigned(s.size()), 2);
        r += char(1);
        // A long string is split across records: `take` is how many characters still fit, and each
        // new record starts with only the flag byte.
        while (!s.empty()) {
            const size_t take = std::min((8224 - r.size()) / 2, s.size());
            r.append(reinterpret_cast<const char *>(s.data()), take * 2);
            s.remove_prefix(take);
            if (!s.empty()) {
                rec(g, id, r);
                r.assign(1, char(1));
                id = 0x003C;
            }
        }
    }
    rec(g, id, r);
    rec(g, 0x00FF, ext);
    rec(g, 0x000A, {});
    // `offset` is where the first sheet starts in the stream; each sheet's placeholder gets its
    // start, and `offset` then grows by that sheet's head, body and tail.
    size_t offset = g.size();
    std::vector<std::string> heads(sheets), tails(sheets);
    for (size_t s = 0; s < sheets; ++s) {
        for (int i = 0; i < 4; ++i)
            g[offsetAt[s] + size_t(i)] = char((offset >> (8 * i)) & 0xFF);
        rec(heads[s], 0x0809, bof(0x0010));
        std::string d;
        le(d, 0, 4);
        // The row count covers the title row: with 100,000 rows the first sheet gives 65536 and
        // the last 100001 − 65535 = 34466.
        le(d, unsigned(s + 1 < sheets ? perSheet + 1 : dataRows + 1 - s * perSheet), 4);
        le(d, 0, 2);
        le(d, Columns, 2);
        le(d, 0, 2);
        rec(heads[s], 0x0200, d);
        d.clear();
        for (unsigned v : {s ? 0x00B6u : 0x06B6u, 0u, 0u})
            le(d, v, 2);
        le(d, 64, 4);
        le(d, 0, 4);
        le(d, 0, 4);
        rec(tails[s], 0x023E, d);
        rec(tails[s], 0x000A, {});
        offset += heads[s].size() + body[s].size() + tails[s].size();
    }

    // The compound file: header, stream, directory, FAT.
    const size_t size = std::max<size_t>(offset, 4096);
    // `w` sectors of 512 bytes hold the stream, which is never under 4096 bytes.
    const unsigned w = unsigned((size + 511) / 512);
    unsigned fat = 0, difat = 0;
    // Finds by repetition how many FAT sectors (`fat`) and extra DIFAT sectors (`difat`) are
    // needed. Each FAT sector maps 128 sectors: the stream's, the single directory sector, and the
    // FAT and DIFAT sectors themselves. Only 109 FAT sectors fit in the header, and each DIFAT
    // sector lists 127 more. For 4096 bytes, w = 8, then f = (8 + 1 + 0 + 127) / 128 = 1, and on
    // the next pass f stays 1, so it stops.
    for (;;) {
        const unsigned f = (w + 1 + fat + difat + 127) / 128;
        const unsigned x = f > 109 ? (f - 109 + 126) / 127 : 0;
        if (f == fat && x == difat)
            break;
        fat = f;
        difat = x;
    }
    std::string h("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h.append(16, '\0');
    for (unsigned v : {0x003Eu, 3u, 0xFFFEu, 9u, 6u})
        le(h, v, 2);
    h.append(6, '\0');
    for (unsigned v : {0u, fat, w, 0u, 4096u, 0xFFFFFFFEu, 0u, difat ? w + 1 + fat : 0xFFFFFFFEu, difat})
        le(h, v, 4);
    // The header lists the first 109 FAT sectors, which sit right after the directory at sector w
    // + 1.
    for (unsigned i = 0; i < 109; ++i)
        le(h, i < fat ? w + 1 + i : 0xFFFFFFFF, 4);
    // Pads the stream out to whole sectors; the four 128-byte entries then fill the single
    // directory sector at sector w.
    std::string t(size_t(w) * 512 - offset, '\0');
    t += dirEntry(u"Root Entry", 5, 1, 0xFFFFFFFE, 0) + dirEntry(u"Workbook", 2, 0xFFFFFFFF, 0, unsigned(size))
        + dirEntry({}, 0, 0xFFFFFFFF, 0, 0) + dirEntry({}, 0, 0xFFFFFFFF, 0, 0);
    const size_t fatEnd = t.size() + size_t(fat) * 512;
    // The FAT chains the stream's sectors one to the next and ends the last; the directory, FAT
    // and DIFAT sectors each get their own marker, and unused entries are filled up to `fatEnd`.
    for (unsigned i = 0; i < w; ++i)
        le(t, i + 1 < w ? i + 1 : 0xFFFFFFFE, 4);
    le(t, 0xFFFFFFFE, 4);
    for (unsigned i = 0; i < fat; ++i)
        le(t, 0xFFFFFFFD, 4);
    for (unsigned i = 0; i < difat; ++i)
        le(t, 0xFFFFFFFC, 4);
    while (t.size() < fatEnd)
        le(t, 0xFFFFFFFF, 4);
    // Each DIFAT sector lists the next 127 FAT sector numbers past the header's 109, then the next
    // DIFAT sector or the end value.
    for (unsigned d = 0; d < difat; ++d) {
        for (unsigned i = 0; i < 127; ++i)
            le(t, 109 + d * 127 + i < fat ? w + 1 + 109 + d * 127 + i : 0xFFFFFFFF, 4);
        le(t, d + 1 < difat ? w + 1 + fat + d + 1 : 0xFFFFFFFE, 4);
    }

    // Saved as the export saves: a new file beside the target, synced, then
    // renamed over it.
    const QByteArray target = QFile::encodeName(path), temporary = target + ".new";
    FILE *f = std::fopen(temporary.constData(), "wb");
    // On any failure after the file is opened, the ".new" file is left behind and the target is
    // not touched.
    if (!f)
        return false;
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() && std::fwrite(g.data(), 1, g.size(), f) == g.size();
    for (size_t s = 0; ok && s < sheets; ++s)
        ok = std::fwrite(heads[s].data(), 1, heads[s].size(), f) == heads[s].size()
            && std::fwrite(body[s].data(), 1, body[s].size(), f) == body[s].size()
            && std::fwrite(tails[s].data(), 1, tails[s].size(), f) == tails[s].size();
    // The data is flushed and synced before the rename, so the target is only replaced after every
    // write, the sync and the close have succeeded.
    ok = ok && std::fwrite(t.data(), 1, t.size(), f) == t.size() && std::fflush(f) == 0 && fdatasync(fileno(f)) == 0;
    return std::fclose(f) == 0 && ok && std::rename(temporary.constData(), target.constData()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool isShort = benchShort(argc, argv);
    QCoreApplication app(argc, argv);
    // At least one row and at least five pairs, whatever the arguments say.
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : (isShort ? 10000 : 100000);
    const int pairs = argc > 2 ? std::max(5, std::atoi(argv[2])) : (isShort ? 5 : 9);
    QTemporaryDir tmp;
    // A fourth argument keeps the files in a folder of the caller's choosing; otherwise they go in
    // a temporary folder that is removed when the program exits.
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path();
    QDir().mkpath(folder);

    vemo::MemDataset ds;
    fill(ds, rows);
    QList<vemo::DatasetExportSource::Column> columns;
    for (int c = 0; c < Columns; ++c)
        columns.append({c, ds.fields()[c].title});
    const vemo::DatasetExportSource source(ds, columns);
    std::printf("%d rows by %d columns, files in %s\n", rows, Columns, qPrintable(folder));

    // Cells come from the export's own source, so the bare loops write exactly the export's texts
    // and numbers; cells that are neither stay empty and every loop skips them.
    Table cells(size_t(rows) + 1, std::vector<Rendered>(size_t{Columns}));
    for (int c = 0; c < Columns; ++c) {
        cells[0][size_t(c)].cell = source.columnTitle(c).toStdString();
        cells[0][size_t(c)].utf16 = source.columnTitle(c).toStdU16String();
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < Columns; ++c) {
            const vemo::ExportCell cell = source.cell(r, c);
            Rendered &out = cells[size_t(r) + 1][size_t(c)];
            if (cell.kind == vemo::ExportCell::Number && cell.twoDecimals)
                out.cell = TwoDecimals{cell.number};
            else if (cell.kind == vemo::ExportCell::Number)
                out.cell = cell.number;
            else if (cell.kind == vemo::ExportCell::Text) {
                out.cell = cell.text.toStdString();
                out.utf16 = cell.text.toStdU16String();
            }
        }
    }

    Goals goals;
    const QString xlsFile = folder + QStringLiteral("/export.xls");
    const QString xlsxFile = folder + QStringLiteral("/export.xlsx");
    const QString bareXlsFile = folder + QStringLiteral("/bare.xls");
    const QString bareXlsxFile = folder + QStringLiteral("/bare.xlsx");
    auto exported = [&](const QString &file, vemo::WorkbookFormat format) {
        QString error;
        bool ok = false;
        const double s =
            secondsOf([&] { ok = vemo::writeWorkbook(file, format, QStringLiteral("基准"), source, &error); });
        if (!ok)
            std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
        return ok ? s : -1.0;
    };
    auto bare = [](const QString &file, const Table &t, bool (*write)(const QString &, const Table &)) {
        bool ok = false;
        const double s = secondsOf([&] { ok = write(file, t); });
        return ok ? s : -1.0;
    };
    comparePairs(
        goals, ".xls / bare BIFF8 record loop", pairs, 1.5,
        [&] { return exported(xlsFile, vemo::WorkbookFormat::Xls); },
        [&] { return bare(bareXlsFile, cells, bareXls); });
    comparePairs(
        goals, ".xlsx / bare libxlsxwriter loop", pairs, 1.15,
        [&] { return exported(xlsxFile, vemo::WorkbookFormat::Xlsx); },
        [&] { return bare(bareXlsxFile, cells, bareXlsx); });
    auto bytesOf = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray xls = bytesOf(xlsFile);
    // Only the .xls output must match byte for byte, so any change to the exporter's or this
    // loop's records breaks this goal unless the other changes with it.
    goals.require(".xls the same bytes as the bare loop's", !xls.isEmpty() && xls == bytesOf(bareXlsFile));
    return goals.exitCode();
}
