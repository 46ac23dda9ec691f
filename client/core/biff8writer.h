#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace vemo {

// Writes a workbook in the older binary format (BIFF8 inside an OLE2
// compound file): one or more sheets of text and number cells, texts as
// UTF-16 in a shared string table. Cells are added sheet by sheet, each
// sheet row by row; nothing is written until save().
class Biff8Writer {
public:
    static constexpr int MaxRows = 65536;
    static constexpr int MaxColumns = 256;
    static constexpr int MaxTextLength = 32767;

    enum NumberFormat { General = 0, TwoDecimals = 2 };

    // Starts a new sheet; later cells go there. `name` must already be a
    // valid sheet name (see sanitizeSheetName). `expectedCells`, when known,
    // lets the sheet take the room for its records at once.
    void addSheet(const QString &name, qsizetype expectedCells = 0);
    // Cells outside MaxRows x MaxColumns are ignored; longer texts are cut
    // to MaxTextLength characters.
    void writeText(int row, int col, const QString &text);
    void writeNumber(int row, int col, double value, NumberFormat format = General);

    // Writes the compound file; false with the device's error text on failure.
    bool save(QIODevice &out, QString *error = nullptr);

    // The "Workbook" stream alone.
    QByteArray workbookStream();
    // Wraps a stream named "Workbook" in a compound file.
    static bool writeCompoundFile(QIODevice &out, const QByteArray &workbook, QString *error = nullptr);

private:
    struct Sheet {
        QString name;
        QByteArray cells; // the cell records, as written
        int rows = 0;     // last used row + 1
        int cols = 0;
        bool any = false;
    };
    // The sheet that takes a cell; null for a cell outside the limits.
    Sheet *sheetFor(int row, int col);
    // Appends a cell record's header (id, size, row, column, XF) and room
    // for its value to the sheet; returns where the value goes.
    char *cellRecord(Sheet &s, quint16 id, quint16 valueSize, int row, int col, quint16 xf);
    // The index of a text in the shared string table, added when new.
    quint32 sharedString(QStringView text);
    // The globals substream; the sheets follow it.
    QByteArray globals() const;
    // The workbook stream's size, and the stream written to `out`, given
    // its globals.
    qint64 streamSize(const QByteArray &globals) const;
    bool writeStream(QIODevice &out, const QByteArray &globals) const;

    std::vector<Sheet> m_sheets;
    // The shared strings: their UTF-16 one after another, where each
    // starts (one more entry for the end), their hashes, and a table of
    // index + 1 by hash (0 for a free slot).
    std::vector<char16_t> m_sstChars;
    std::vector<quint32> m_sstStart{0};
    std::vector<size_t> m_sstHash;
    std::vector<quint32> m_sstSlots;
    quint32 m_sstTotal = 0;
};

} // namespace vemo
