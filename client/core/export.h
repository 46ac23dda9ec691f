#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace vemo {

class MemDataset;

// One cell as a workbook gets it.
struct ExportCell {
    enum Kind { Empty, Text, Number } kind = Empty;
    QString text;
    double number = 0;
    bool twoDecimals = false; // number shown as "0.00"
};

// What is written: a title row, then rowCount() data rows.
class ExportSource {
public:
    virtual ~ExportSource() = default;
    virtual int columnCount() const = 0;
    virtual QString columnTitle(int col) const = 0;
    virtual int rowCount() const = 0;
    virtual ExportCell cell(int row, int col) const = 0;
};

// A dataset's fields as export columns, in the given order. Numeric fields
// become number cells, every other field its display text. The dataset's
// current row is not moved.
class DatasetExportSource final : public ExportSource {
public:
    struct Column {
        int field;     // index in the dataset; -1 gives empty cells
        QString title; // caption of the title row
    };
    DatasetExportSource(const MemDataset &ds, QList<Column> columns);
    int columnCount() const override { return int(m_columns.size()); }
    QString columnTitle(int col) const override { return m_columns[col].title; }
    int rowCount() const override;
    ExportCell cell(int row, int col) const override;

private:
    const MemDataset &m_ds;
    QList<Column> m_columns;
};

enum class WorkbookFormat { Unknown, Xls, Xlsx };

// By the file's extension, without regard to case.
WorkbookFormat workbookFormatOf(const QString &path);

// A sheet name that workbooks accept: at most 31 characters, none of
// []:*?/\ (each becomes "_"), no apostrophe at either end, never empty.
QString sanitizeSheetName(const QString &title);

// Writes the source into a workbook at `path` (the file is written under a
// temporary name in the same folder and renamed on success, replacing an
// existing file). In the older format a sheet holds at most 65536 rows:
// longer sources go on into further sheets named "<name>(2)", "<name>(3)",
// each starting with the title row. False with a message on failure.
bool writeWorkbook(const QString &path, WorkbookFormat format, const QString &sheetName,
                   const ExportSource &source, QString *error = nullptr);

// The export of a grid: asks for the file through vemo::dialogs(), asks
// before an existing file is replaced, writes the workbook and shows any
// failure. `ds` null or inactive gives the message "没有数据可以导出".
// True when a file was written.
bool ExportDatasetToExcel(QWidget *parent, const MemDataset *ds, const QList<DatasetExportSource::Column> &columns,
                          const QString &title);

} // namespace vemo
