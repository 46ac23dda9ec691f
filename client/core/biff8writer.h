#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>

#include <cstdint>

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
    // valid sheet name (see sanitizeSheetName).
    void addSheet(const QString &name);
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
        QByteArray cells;
        int rows = 0; // last used row + 1
        int cols = 0;
        bool any = false;
    };
    // The sheet that takes a cell; null for a cell outside the limits.
    Sheet *sheetFor(int row, int col);
    void touch(Sheet &s, int row, int col);
    // Appends a cell record's header (id, size, row, column, XF) to the
    // sheet and returns the sheet's cells for the value that follows.
    QByteArray &cellRecord(Sheet &s, quint16 id, quint16 valueSize, int row, int col, quint16 xf);
    QByteArray globals(const QList<quint32> &sheetOffsets) const;
    QByteArray sheetStream(const Sheet &s, bool selected) const;

    QList<Sheet> m_sheets;
    QHash<QString, quint32> m_sstIndex;
    QList<QString> m_sst;
    quint32 m_sstTotal = 0;
};

} // namespace vemo
