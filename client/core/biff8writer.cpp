#include "biff8writer.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace vemo {

namespace {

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

void putDouble(QByteArray &b, double v)
{
    quint64 u;
    std::memcpy(&u, &v, 8);
    char c[8];
    qToLittleEndian(u, c);
    b.append(c, 8);
}

void putUtf16(QByteArray &b, const QString &s)
{
    for (QChar ch : s)
        put16(b, ch.unicode());
}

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
    const QString t = s.left(255);
    b.append(char(t.size()));
    b.append(char(1));
    putUtf16(b, t);
}

QString cutText(const QString &s, int max)
{
    if (s.size() <= max)
        return s;
    int n = max;
    if (s.at(n - 1).isHighSurrogate())
        --n;
    return s.left(n);
}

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

} // namespace

void Biff8Writer::addSheet(const QString &name)
{
    Sheet s;
    s.name = name;
    m_sheets.append(s);
}

void Biff8Writer::touch(Sheet &s, int row, int col)
{
    s.rows = std::max(s.rows, row + 1);
    s.cols = std::max(s.cols, col + 1);
    s.any = true;
}

Biff8Writer::Sheet *Biff8Writer::sheetFor(int row, int col)
{
    if (m_sheets.isEmpty())
        addSheet(QStringLiteral("Sheet1"));
    if (row < 0 || row >= MaxRows || col < 0 || col >= MaxColumns)
        return nullptr;
    return &m_sheets.last();
}

QByteArray &Biff8Writer::cellRecord(Sheet &s, quint16 id, quint16 valueSize, int row, int col, quint16 xf)
{
    touch(s, row, col);
    QByteArray &b = s.cells;
    put16(b, id);
    put16(b, quint16(6 + valueSize));
    put16(b, quint16(row));
    put16(b, quint16(col));
    put16(b, xf);
    return b;
}

void Biff8Writer::writeText(int row, int col, const QString &text)
{
    Sheet *sheet = sheetFor(row, col);
    if (!sheet)
        return;
    const QString t = cutText(text, MaxTextLength);
    auto it = m_sstIndex.constFind(t);
    quint32 idx;
    if (it == m_sstIndex.cend()) {
        idx = quint32(m_sst.size());
        m_sstIndex.insert(t, idx);
        m_sst.append(t);
    } else {
        idx = *it;
    }
    ++m_sstTotal;
    put32(cellRecord(*sheet, 0x00FD, 4, row, col, 15), idx); // LABELSST
}

void Biff8Writer::writeNumber(int row, int col, double value, NumberFormat format)
{
    Sheet *sheet = sheetFor(row, col);
    if (!sheet)
        return;
    putDouble(cellRecord(*sheet, 0x0203, 8, row, col, format == TwoDecimals ? 16 : 15), value); // NUMBER
}

QByteArray Biff8Writer::globals(const QList<quint32> &sheetOffsets) const
{
    QByteArray out;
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
    for (int i = 0; i < m_sheets.size(); ++i) {
        QByteArray d; // BOUNDSHEET
        put32(d, i < sheetOffsets.size() ? sheetOffsets[i] : 0);
        d.append(char(0));
        d.append(char(0));
        putShortString(d, m_sheets[i].name);
        record(out, 0x0085, d);
    }

    // SST, split into CONTINUE records; EXTSST marks every dsst-th string.
    const quint32 unique = quint32(m_sst.size());
    const quint16 dsst = quint16(std::max<quint32>(8, (unique + 127) / 128));
    QByteArray ext;
    put16(ext, dsst);
    QByteArray rec;
    quint16 recId = 0x00FC;
    auto flush = [&] {
        record(out, recId, rec);
        rec.clear();
        recId = 0x003C;
    };
    put32(rec, m_sstTotal);
    put32(rec, unique);
    for (quint32 k = 0; k < unique; ++k) {
        const QString &s = m_sst[int(k)];
        const int firstChars = std::min<int>(int(s.size()), 2);
        if (rec.size() + 3 + firstChars * 2 > MaxRecordData)
            flush();
        if (k % dsst == 0) {
            put32(ext, quint32(out.size() + 4 + rec.size()));
            put16(ext, quint16(4 + rec.size()));
            put16(ext, 0);
        }
        put16(rec, quint16(s.size()));
        rec.append(char(1));
        int pos = 0;
        while (pos < s.size()) {
            int take = std::min<int>((MaxRecordData - int(rec.size())) / 2, int(s.size()) - pos);
            if (take > 0 && pos + take < s.size() && s.at(pos + take - 1).isHighSurrogate())
                --take; // keep surrogate pairs together
            for (int i = 0; i < take; ++i)
                put16(rec, s.at(pos + i).unicode());
            pos += take;
            if (pos < s.size()) {
                flush();
                rec.append(char(1)); // the rest is UTF-16 too
            }
        }
    }
    flush();
    record(out, 0x00FF, ext);
    record(out, 0x000A, {});
    return out;
}

QByteArray Biff8Writer::sheetStream(const Sheet &s, bool selected) const
{
    QByteArray out;
    record(out, 0x0809, bof(0x0010));
    {
        QByteArray d; // DIMENSIONS
        put32(d, 0);
        put32(d, quint32(s.any ? s.rows : 0));
        put16(d, 0);
        put16(d, quint16(s.any ? s.cols : 0));
        put16(d, 0);
        record(out, 0x0200, d);
    }
    out.append(s.cells);
    {
        QByteArray d; // WINDOW2
        put16(d, selected ? 0x06B6 : 0x00B6);
        put16(d, 0);
        put16(d, 0);
        put32(d, 64);
        put16(d, 0);
        put16(d, 0);
        put32(d, 0);
        record(out, 0x023E, d);
    }
    record(out, 0x000A, {});
    return out;
}

QByteArray Biff8Writer::workbookStream()
{
    if (m_sheets.isEmpty())
        addSheet(QStringLiteral("Sheet1"));
    QList<QByteArray> sheets;
    for (int i = 0; i < m_sheets.size(); ++i)
        sheets.append(sheetStream(m_sheets[i], i == 0));
    // The sheet offsets do not change the size of the globals.
    const qsizetype globalSize = globals({}).size();
    QList<quint32> offsets;
    quint32 pos = quint32(globalSize);
    for (const QByteArray &s : sheets) {
        offsets.append(pos);
        pos += quint32(s.size());
    }
    QByteArray out = globals(offsets);
    for (const QByteArray &s : sheets)
        out.append(s);
    return out;
}

bool Biff8Writer::save(QIODevice &out, QString *error)
{
    return writeCompoundFile(out, workbookStream(), error);
}

bool Biff8Writer::writeCompoundFile(QIODevice &out, const QByteArray &workbook, QString *error)
{
    // Streams under 4096 bytes would belong in the mini stream; padding the
    // workbook keeps it in ordinary sectors.
    QByteArray stream = workbook;
    if (stream.size() < 4096)
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    const quint32 w = quint32((stream.size() + SectorSize - 1) / SectorSize);
    const quint32 dirSectors = 1;
    quint32 fat = 0, difat = 0;
    for (;;) {
        const quint32 total = w + dirSectors + fat + difat;
        const quint32 f = (total + 127) / 128;
        const quint32 x = f > 109 ? (f - 109 + 126) / 127 : 0;
        if (f == fat && x == difat)
            break;
        fat = f;
        difat = x;
    }
    const quint32 dirStart = w;
    const quint32 fatStart = w + dirSectors;
    const quint32 difatStart = fatStart + fat;

    QByteArray header;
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
    put32(header, dirStart);
    put32(header, 0);
    put32(header, 4096);
    put32(header, EndOfChain);
    put32(header, 0);
    put32(header, difat ? difatStart : EndOfChain);
    put32(header, difat);
    for (quint32 i = 0; i < 109; ++i)
        put32(header, i < fat ? fatStart + i : FreeSect);

    auto fail = [&] {
        if (error)
            *error = out.errorString();
        return false;
    };
    if (out.write(header) != header.size())
        return fail();
    if (out.write(stream) != stream.size())
        return fail();
    const qsizetype pad = qsizetype(w) * SectorSize - stream.size();
    if (pad > 0 && out.write(QByteArray(pad, '\0')) != pad)
        return fail();

    QByteArray dir;
    dir.append(dirEntry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0));
    dir.append(dirEntry(QStringLiteral("Workbook"), 2, NoStream, 0, quint32(stream.size())));
    dir.append(dirEntry(QString(), 0, NoStream, 0, 0));
    dir.append(dirEntry(QString(), 0, NoStream, 0, 0));
    if (out.write(dir) != dir.size())
        return fail();

    QByteArray fatData;
    fatData.reserve(qsizetype(fat) * SectorSize);
    for (quint32 i = 0; i < w; ++i)
        put32(fatData, i + 1 < w ? i + 1 : EndOfChain);
    put32(fatData, EndOfChain); // directory
    for (quint32 i = 0; i < fat; ++i)
        put32(fatData, FatSect);
    for (quint32 i = 0; i < difat; ++i)
        put32(fatData, DifSect);
    while (fatData.size() < qsizetype(fat) * SectorSize)
        put32(fatData, FreeSect);
    if (out.write(fatData) != fatData.size())
        return fail();

    QByteArray difatData;
    for (quint32 d = 0; d < difat; ++d) {
        for (quint32 i = 0; i < 127; ++i) {
            const quint32 n = 109 + d * 127 + i;
            put32(difatData, n < fat ? fatStart + n : FreeSect);
        }
        put32(difatData, d + 1 < difat ? difatStart + d + 1 : EndOfChain);
    }
    if (!difatData.isEmpty() && out.write(difatData) != difatData.size())
        return fail();
    return true;
}

} // namespace vemo
