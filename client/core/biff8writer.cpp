/*
 * Writes Excel workbooks in the BIFF8 record format, either as a bare workbook stream or wrapped
 * in an OLE compound file. Cells are appended as raw LABELSST or NUMBER records to the last
 * sheet's byte buffer, and texts are interned into a shared-string table behind an open-addressed
 * hash. When saving, globals builds the workbook-wide records, the shared strings and each sheet's
 * BOUNDSHEET with its stream offset, computed from the sizes of the cell buffers. writeStream then
 * emits the globals followed by each sheet's head, cells and tail, and CompoundLayout supplies the
 * header, directory and FAT around the stream.
 */
#include "biff8writer.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace vemo {

namespace {

// The largest data part of one record; longer SST content goes on in CONTINUE records.
constexpr int MaxRecordData = 8224;

void put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

void putUtf16(QByteArray &b, const QString &s)
{
    for (QChar ch : s)
        put16(b, ch.unicode());
}

// A record is its id, its data length and the data, all little-endian; the length is stored in 16
// bits.
void record(QByteArray &out, quint16 id, const QByteArray &data)
{
    put16(out, id);
    put16(out, quint16(data.size()));
    out.append(data);
}

QByteArray bof(quint16 type)
{
    QByteArray d;
    put16(d, 0x0600); // BIFF8
    put16(d, type);
    put16(d, 0x0DBB); // build
    put16(d, 0x07CC); // year
    put32(d, 0);      // history flags
    put32(d, 0x06);   // lowest version
    return d;
}

// Short string with a one-byte length, always UTF-16.
void putShortString(QByteArray &b, const QString &s)
{
    // Names over 255 characters are cut to fit the one-byte length, and flag byte 1 marks the
    // characters as 16-bit.
    const QString t = s.left(255);
    b.append(char(t.size()));
    b.append(char(1));
    putUtf16(b, t);
}

// Builds an XF body from a font, a number format and the used byte as given; globals passes 0xF4
// for style XFs 1 to 14 and 0x04 for the two-decimal cell format.
QByteArray xf(quint16 font, quint16 format, bool style, quint8 used)
{
    QByteArray d;
    put16(d, font);
    put16(d, format);
    put16(d, style ? 0xFFF5 : 0x0001); // locked; style XFs have no parent
    d.append(char(0x20));              // bottom aligned
    d.append(char(0));                 // rotation
    d.append(char(0));                 // indent, shrink
    d.append(char(used));
    put32(d, 0); // borders
    put32(d, 0);
    put16(d, 0x20C0); // pattern colours 64 / 65
    return d;
}

constexpr quint32 FreeSect = 0xFFFFFFFF;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FatSect = 0xFFFFFFFD;
constexpr quint32 DifSect = 0xFFFFFFFC;
constexpr quint32 NoStream = 0xFFFFFFFF;
constexpr int SectorSize = 512;

// A 128-byte directory entry: the UTF-16 name with its terminator padded to 64 bytes, then the
// name's byte length counting the terminator, so Workbook's 8 characters give 18. Unnamed entries
// are zero-filled, with type 0.
QByteArray dirEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray d;
    if (!name.isEmpty()) {
        putUtf16(d, name);
        put16(d, 0);
    }
    d.append(QByteArray(64 - d.size(), '\0'));
    put16(d, name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
    d.append(char(type));
    d.append(char(name.isEmpty() ? 0 : 1)); // black
    put32(d, NoStream);                     // left
    put32(d, NoStream);                     // right
    put32(d, child);
    d.append(QByteArray(16, '\0')); // class id
    put32(d, 0);                    // state
    d.append(QByteArray(16, '\0')); // times
    put32(d, start);
    put32(d, size);
    put32(d, 0);
    return d;
}

// The compound file around a workbook stream of `size` bytes: what comes
// before the stream, and what comes after it (padding, directory, FAT).
// Streams under 4096 bytes would belong in the mini stream; padding the
// workbook keeps it in ordinary sectors.
struct CompoundLayout {
    quint32 padded; // the stream's size with its padding to 4096 bytes
    quint32 w;      // sectors of the stream
    quint32 fat = 0, difat = 0;

    // Sizes under 4096 are raised to 4096, so w is always at least 8 sectors.
    explicit CompoundLayout(qint64 size) : padded(quint32(std::max<qint64>(size, 4096)))
    {
        w = (padded + SectorSize - 1) / SectorSize;
        const quint32 dirSectors = 1;
        // The FAT must also cover its own sectors and any DIFAT sectors, so the counts are
        // recomputed until they stop changing. Each FAT sector maps 128 sectors, the header lists
        // 109 FAT sectors and each DIFAT sector lists 127 more. A 10000-byte stream gives w 20 and
        // a total of 21, so one FAT sector; the next pass, with a total of 22, still needs one,
        // and the loop ends.
        for (;;) {
            const quint32 total = w + dirSectors + fat + difat;
            const quint32 f = (total + 127) / 128;
            const quint32 x = f > 109 ? (f - 109 + 126) / 127 : 0;
            if (f == fat && x == difat)
                break;
            fat = f;
            difat = x;
        }
    }
    // Sectors after the header run: stream, one directory sector, the FAT, then the DIFAT.
    quint32 dirStart() const { return w; }
    quint32 fatStart() const { return w + 1; }
    quint32 difatStart() const { return fatStart() + fat; }

    // The 512-byte header: sector shift 9, mini shift 6, the FAT count, the directory start, a
    // mini-stream cutoff of 4096, no mini FAT, the DIFAT start and count, and the first 109 FAT
    // sector numbers.
    QByteArray header() const
    {
        QByteArray header;
        header.reserve(SectorSize);
        header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        header.append(QByteArray(16, '\0'));
        put16(header, 0x003E);
        put16(header, 0x0003);
        put16(header, 0xFFFE);
        put16(header, 9);
        put16(header, 6);
        header.append(QByteArray(6, '\0'));
        put32(header, 0);
        put32(header, fat);
        put32(header, dirStart());
        put32(header, 0);
        put32(header, 4096);
        put32(header, EndOfChain);
        put32(header, 0);
        put32(header, difat ? difatStart() : EndOfChain);
        put32(header, difat);
        for (quint32 i = 0; i < 109; ++i)
            put32(header, i < fat ? fatStart() + i : FreeSect);
        return header;
    }

    QByteArray tail(qint64 size) const
    {
        // Pads the stream to whole sectors; below 4096 bytes this also fills it to the padded size
        // that the directory entry reports.
        QByteArray out(qsizetype(w) * SectorSize - size, '\0');
        // Four entries fill the single directory sector: the root, whose child 1 is the workbook
        // stream starting at sector 0, and two empty ones.
        out.append(dirEntry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0));
        out.append(dirEntry(QStringLiteral("Workbook"), 2, NoStream, 0, padded));
        out.append(dirEntry(QString(), 0, NoStream, 0, 0));
        out.append(dirEntry(QString(), 0, NoStream, 0, 0));
        // fatEnd marks where the FAT sectors end and the DIFAT sectors begin.
        const qsizetype fatEnd = out.size() + qsizetype(fat) * SectorSize;
        // The stream's sectors form one chain ending at its last sector; the directory is a
        // one-sector chain, and the FAT and DIFAT sectors are marked with their own codes.
        for (quint32 i = 0; i < w; ++i)
            put32(out, i + 1 < w ? i + 1 : EndOfChain);
        put32(out, EndOfChain); // directory
        for (quint32 i = 0; i < fat; ++i)
            put32(out, FatSect);
        for (quint32 i = 0; i < difat; ++i)
            put32(out, DifSect);
        // Entries from here to the end of the last FAT sector are free.
        while (out.size() < fatEnd)
            put32(out, FreeSect);
        // Each DIFAT sector lists the next 127 FAT sector numbers beyond the 109 in the header,
        // then the next DIFAT sector or the end mark.
        for (quint32 d = 0; d < difat; ++d) {
            for (quint32 i = 0; i < 127; ++i) {
                const quint32 n = 109 + d * 127 + i;
                put32(out, n < fat ? fatStart() + n : FreeSect);
            }
            put32(out, d + 1 < difat ? difatStart() + d + 1 : EndOfChain);
        }
        return out;
    }
};

// A sheet's records before and after its cells.
constexpr qsizetype SheetHeadSize = 4 + 16 + 4 + 14; // BOF, DIMENSIONS
// Both sizes must equal the bytes writeStream emits, since globals uses them to place each sheet
// before any sheet is written.
constexpr qsizetype SheetTailSize = 4 + 18 + 4;      // WINDOW2, EOF

// Texts over MaxTextLength are cut to it, or to one less when the cut would split a surrogate
// pair.
qsizetype textLength(QStringView s)
{
    if (s.size() <= Biff8Writer::MaxTextLength)
        return s.size();
    return s.at(Biff8Writer::MaxTextLength - 1).isHighSurrogate() ? Biff8Writer::MaxTextLength - 1
                                                                  : Biff8Writer::MaxTextLength;
}

// An empty write succeeds without touching the device; a short write counts as failure.
bool writeAll(QIODevice &out, const char *data, qint64 size)
{
    return size == 0 || out.write(data, size) == size;
}

} // namespace

void Biff8Writer::addSheet(const QString &name, qsizetype expectedCells)
{
    Sheet s;
    s.name = name;
    // Room for the longest cell record: 10 header bytes plus an 8-byte number.
    s.cells.reserve(expectedCells * (10 + 8)); // a NUMBER record, the longest

    m_sheets.push_back(std::move(s));
}

// With no sheet yet, a default Sheet1 is made first; cells outside the row and column limits then
// get null and are dropped.
Biff8Writer::Sheet *Biff8Writer::sheetFor(int row, int col)
{
    if (m_sheets.empty())
        addSheet(QStringLiteral("Sheet1"));
    if (row < 0 || row >= MaxRows || col < 0 || col >= MaxColumns)
        return nullptr;
    return &m_sheets.back();
}

char *Biff8Writer::cellRecord(Sheet &s, quint16 id, quint16 valueSize, int row, int col, quint16 xf)
{
    // rows and cols track the highest row and column written, plus one, for the DIMENSIONS record.
    s.rows = std::max(s.rows, row + 1);
    s.cols = std::max(s.cols, col + 1);
    s.any = true;
    // Grown geometrically, the new bytes left as they are: no allocation
    // and no clearing per cell.
    const qsizetype at = s.cells.size();
    if (at + 10 + valueSize > s.cells.capacity())
        s.cells.reserve(std::max<qsizetype>(4096, 2 * (at + 10 + valueSize)));
    s.cells.resize(at + 10 + valueSize);
    char *p = s.cells.data() + at;
    qToLittleEndian<quint16>(id, p);
    // The length counts row, column and XF, 6 bytes, plus the value; the returned pointer, where
    // the caller writes the value, stays valid only until the next cell record.
    qToLittleEndian<quint16>(quint16(6 + valueSize), p + 2);
    qToLittleEndian<quint16>(quint16(row), p + 4);
    qToLittleEndian<quint16>(quint16(col), p + 6);
    qToLittleEndian<quint16>(xf, p + 8);
    return p + 10;
}

quint32 Biff8Writer::sharedString(QStringView text)
{
    // Returns the text's index in the shared-string table, adding it if new. m_sstSlots holds
    // index plus one, 0 meaning empty, in a power-of-two table rebuilt at double size before it is
    // over half full; texts sit back to back in m_sstChars, text k between m_sstStart[k] and
    // m_sstStart[k + 1].
    const size_t hash = qHash(text);
    // With 31 texts and 64 slots, 64 < 64 fails; at 32 texts 64 < 66 holds, so the table grows to
    // 128 and every stored hash is reinserted.
    if (m_sstSlots.size() < 2 * m_sstHash.size() + 2) { // at most half full
        std::vector<quint32> table(std::max<size_t>(64, 2 * m_sstSlots.size()), 0);
        for (quint32 k = 0; k < m_sstHash.size(); ++k) {
            size_t at = m_sstHash[k] & (table.size() - 1);
            while (table[at])
                at = (at + 1) & (table.size() - 1);
            table[at] = k + 1;
        }
        m_sstSlots.swap(table);
    }
    const size_t mask = m_sstSlots.size() - 1;
    size_t at = hash & mask;
    // Linear probing: entries with the same stored hash are compared by content, so different
    // texts with colliding hashes stay separate.
    for (; m_sstSlots[at]; at = (at + 1) & mask) {
        const quint32 k = m_sstSlots[at] - 1;
        if (m_sstHash[k] != hash)
            continue;
        const QStringView known(m_sstChars.data() + m_sstStart[k], qsizetype(m_sstStart[k + 1] - m_sstStart[k]));
        if (known == text)
            return k;
    }
    // When the loop ends, at is an empty slot, which takes the new text.
    const quint32 k = quint32(m_sstHash.size());
    m_sstSlots[at] = k + 1;
    m_sstHash.push_back(hash);
    m_sstChars.insert(m_sstChars.end(), text.utf16(), text.utf16() + text.size());
    m_sstStart.push_back(quint32(m_sstChars.size()));
    return k;
}

void Biff8Writer::writeText(int row, int col, const QString &text)
{
    Sheet *sheet = sheetFor(row, col);
    if (!sheet)
        return;
    const QStringView t = QStringView(text).first(textLength(text));
    const quint32 idx = sharedString(t);
    // m_sstTotal counts every text cell, repeats included, for the SST header.
    ++m_sstTotal;
    // XF 15 is the general cell format set up in globals.
    qToLittleEndian<quint32>(idx, cellRecord(*sheet, 0x00FD, 4, row, col, 15)); // LABELSST
}

void Biff8Writer::writeNumber(int row, int col, double value, NumberFormat format)
{
    Sheet *sheet = sheetFor(row, col);
    if (!sheet)
        return;
    quint64 u;
    // The double's bits are copied unchanged and written little-endian.
    std::memcpy(&u, &value, 8);
    // TwoDecimals cells use XF 16, the 0.00 format; all others use XF 15.
    qToLittleEndian<quint64>(u, cellRecord(*sheet, 0x0203, 8, row, col, format == TwoDecimals ? 16 : 15)); // NUMBER
}

QByteArray Biff8Writer::globals() const
{
    QByteArray out;
    // The globals, in order: BOF, code page, WINDOW1, four fonts, seventeen XFs, the Normal style,
    // one BOUNDSHEET per sheet, SST with EXTSST, and EOF.
    record(out, 0x0809, bof(0x0005));
    {
        QByteArray d;
        put16(d, 1200); // UTF-16
        record(out, 0x0042, d);
    }
    {
        QByteArray d; // WINDOW1
        put16(d, 0);
        put16(d, 0);
        put16(d, 0x3A98);
        put16(d, 0x2328);
        put16(d, 0x0038);
        put16(d, 0); // active sheet
        put16(d, 0); // first visible tab
        put16(d, 1); // selected tabs
        put16(d, 0x0258);
        record(out, 0x003D, d);
    }
    for (int i = 0; i < 4; ++i) {
        QByteArray d; // FONT
        put16(d, 220); // 11 pt in twips
        put16(d, 0);
        put16(d, 0x7FFF);
        put16(d, 400);
        put16(d, 0);
        d.append(char(0));    // underline
        d.append(char(0));    // family
        d.append(char(0x86)); // GB2312
        d.append(char(0));
        putShortString(d, QStringLiteral("宋体"));
        record(out, 0x0031, d);
    }
    // Cells refer to XF indexes 15 and 16, so the fifteen style XFs before them must keep this
    // count and order.
    record(out, 0x00E0, xf(0, 0, true, 0));
    for (int i = 1; i < 15; ++i)
        record(out, 0x00E0, xf(0, 0, true, 0xF4));
    record(out, 0x00E0, xf(0, 0, false, 0));              // 15: general cells
    record(out, 0x00E0, xf(0, TwoDecimals, false, 0x04)); // 16: "0.00"
    {
        QByteArray d; // STYLE "Normal"
        put16(d, 0x8000);
        d.append(char(0));
        d.append(char(0xFF));
        record(out, 0x0293, d);
    }
    std::vector<qsizetype> offsetAt; // where each sheet's offset goes, once the globals' size is known
    for (const Sheet &s : m_sheets) {
        QByteArray d; // BOUNDSHEET
        put32(d, 0);
        d.append(char(0));
        d.append(char(0));
        putShortString(d, s.name);
        // The offset is the first four data bytes, just after the 4-byte record header, and is
        // filled in at the end.
        offsetAt.push_back(out.size() + 4);
        record(out, 0x0085, d);
    }

    // SST, split into CONTINUE records; EXTSST marks every dsst-th string.
    const quint32 unique = quint32(m_sstHash.size());
    // dsst is at least 8 and grows so EXTSST keeps about 128 buckets at most; 3000 unique strings
    // give 24.
    const quint16 dsst = quint16(std::max<quint32>(8, (unique + 127) / 128));
    QByteArray ext;
    put16(ext, dsst);
    QByteArray rec;
    quint16 recId = 0x00FC;
    // Writes the pending data, as SST the first time and as CONTINUE after that.
    auto flush = [&] {
        record(out, recId, rec);
        rec.resize(0);
        recId = 0x003C;
    };
    put32(rec, m_sstTotal);
    put32(rec, unique);
    for (quint32 k = 0; k < unique; ++k) {
        const QStringView s(m_sstChars.data() + m_sstStart[k], qsizetype(m_sstStart[k + 1] - m_sstStart[k]));
        const int firstChars = std::min<int>(int(s.size()), 2);
        // A string's 3-byte header and its first one or two characters must share one record, so
        // the record is flushed first if they would not fit.
        if (rec.size() + 3 + firstChars * 2 > MaxRecordData)
            flush();
        // For each dsst-th string, EXTSST records its offset in the stream and within the current
        // record, both counting the record header.
        if (k % dsst == 0) {
            put32(ext, quint32(out.size() + 4 + rec.size()));
            put16(ext, quint16(4 + rec.size()));
            put16(ext, 0);
        }
        put16(rec, quint16(s.size()));
        rec.append(char(1));
        int pos = 0;
        while (pos < s.size()) {
            // Takes as many characters as still fit in the current record.
            int take = std::min<int>((MaxRecordData - int(rec.size())) / 2, int(s.size()) - pos);
            if (take > 0 && pos + take < s.size() && s.at(pos + take - 1).isHighSurrogate())
                --take; // keep surrogate pairs together
            const qsizetype at = rec.size();
            rec.resize(at + 2 * take);
            qToLittleEndian<quint16>(s.utf16() + pos, take, rec.data() + at);
            pos += take;
            // A string that runs past the record goes on in a CONTINUE record that starts with a
            // fresh flag byte.
            if (pos < s.size()) {
                flush();
                rec.append(char(1)); // the rest is UTF-16 too
            }
        }
    }
    // With no strings, this still writes an SST holding just its two counts.
    flush();
    record(out, 0x00FF, ext);
    record(out, 0x000A, {});
    // Sheets follow the globals directly, so each offset is the globals' size plus the sizes of
    // the sheets before it.
    quint32 offset = quint32(out.size());
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        qToLittleEndian<quint32>(offset, out.data() + offsetAt[i]);
        offset += quint32(SheetHeadSize + m_sheets[i].cells.size() + SheetTailSize);
    }
    return out;
}

qint64 Biff8Writer::streamSize(const QByteArray &globals) const
{
    // Same sum as the offsets in globals; workbookStream reserves exactly this, and save sizes the
    // compound file by it.
    qint64 size = globals.size();
    for (const Sheet &s : m_sheets)
        size += SheetHeadSize + s.cells.size() + SheetTailSize;
    return size;
}

bool Biff8Writer::writeStream(QIODevice &out, const QByteArray &globals) const
{
    if (!writeAll(out, globals.constData(), globals.size()))
        return false;
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        const Sheet &s = m_sheets[i];
        QByteArray d;
        d.reserve(SheetHeadSize);
        // Sheet BOF, then DIMENSIONS from row and column 0 up to rows and cols, both zero for a
        // sheet with no cells.
        record(d, 0x0809, bof(0x0010));
        put16(d, 0x0200); // DIMENSIONS
        put16(d, 14);
        put32(d, 0);
        put32(d, quint32(s.any ? s.rows : 0));
        put16(d, 0);
        put16(d, quint16(s.any ? s.cols : 0));
        put16(d, 0);
        if (!writeAll(out, d.constData(), d.size()) || !writeAll(out, s.cells.constData(), s.cells.size()))
            return false;
        d.clear();
        put16(d, 0x023E); // WINDOW2
        put16(d, 18);
        // The first sheet, the one WINDOW1 names as active, gets different option flags from the
        // rest.
        put16(d, i == 0 ? 0x06B6 : 0x00B6);
        put16(d, 0);
        put16(d, 0);
        put32(d, 64);
        put16(d, 0);
        put16(d, 0);
        put32(d, 0);
        // EOF ends the sheet; WINDOW2 and EOF with their headers make the 26 bytes of
        // SheetTailSize.
        record(d, 0x000A, {});
        if (!writeAll(out, d.constData(), d.size()))
            return false;
    }
    return true;
}

// Builds the bare stream in memory through a QBuffer over an array reserved to its final size, so
// writeStream serves both this and save.
QByteArray Biff8Writer::workbookStream()
{
    if (m_sheets.empty())
        addSheet(QStringLiteral("Sheet1"));
    const QByteArray g = globals();
    QByteArray stream;
    stream.reserve(streamSize(g));
    QBuffer buffer(&stream);
    buffer.open(QIODevice::WriteOnly);
    writeStream(buffer, g);
    return stream;
}

// Writes straight to the device: header, workbook stream, then padding, directory and FAT. The
// sheets are not first copied into one array. On failure error gets the device's error text.
bool Biff8Writer::save(QIODevice &out, QString *error)
{
    if (m_sheets.empty())
        addSheet(QStringLiteral("Sheet1"));
    const QByteArray g = globals();
    const qint64 size = streamSize(g);
    const CompoundLayout layout(size);
    const QByteArray header = layout.header();
    const QByteArray tail = layout.tail(size);
    if (!writeAll(out, header.constData(), header.size()) || !writeStream(out, g)
        || !writeAll(out, tail.constData(), tail.size())) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

// Wraps a workbook stream built elsewhere, such as by workbookStream, in the same compound file
// that save writes.
bool Biff8Writer::writeCompoundFile(QIODevice &out, const QByteArray &workbook, QString *error)
{
    const CompoundLayout layout(workbook.size());
    const QByteArray header = layout.header();
    const QByteArray tail = layout.tail(workbook.size());
    if (!writeAll(out, header.constData(), header.size()) || !writeAll(out, workbook.constData(), workbook.size())
        || !writeAll(out, tail.constData(), tail.size())) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace vemo
