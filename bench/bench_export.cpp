// Workbook export speed: 100,000 rows by 15 columns from a dataset into .xls
// and .xlsx, beside a bare libxlsxwriter loop that writes the same cells.
// Usage: bench_export [rows] [folder]

#include "dataset.h"
#include "export.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cstdio>
#include <string>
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

void report(const char *what, int rows, qint64 ms, const QString &file)
{
    const double secs = ms / 1000.0;
    std::printf("%-28s %8d rows %8.2f s %12.0f rows/s %10lld bytes\n", what, rows, secs,
                secs > 0 ? rows / secs : 0.0, static_cast<long long>(QFileInfo(file).size()));
}

// The cells as the export makes them, so the bare loop writes the same.
using Cell = std::variant<std::monostate, std::string, double>;

bool bareXlsx(const QString &path, const vemo::ExportSource &src, const std::vector<std::vector<Cell>> &cells)
{
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new_opt(file.constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "bench");
    for (int c = 0; c < src.columnCount(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), src.columnTitle(c).toUtf8().constData(), nullptr);
    for (size_t r = 0; r < cells.size(); ++r) {
        for (size_t c = 0; c < cells[r].size(); ++c) {
            if (const auto *s = std::get_if<std::string>(&cells[r][c]))
                worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), s->c_str(), nullptr);
            else if (const auto *d = std::get_if<double>(&cells[r][c]))
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), *d, nullptr);
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    QTemporaryDir tmp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    QDir().mkpath(folder);

    vemo::MemDataset ds;
    fill(ds, rows);
    QList<vemo::DatasetExportSource::Column> columns;
    for (int c = 0; c < Columns; ++c)
        columns.append({c, ds.fields()[c].title});
    const vemo::DatasetExportSource source(ds, columns);
    std::printf("%d rows by %d columns, files in %s\n", rows, Columns, qPrintable(folder));

    for (const auto &[name, format] : {std::pair{".xls", vemo::WorkbookFormat::Xls},
                                       std::pair{".xlsx", vemo::WorkbookFormat::Xlsx}}) {
        const QString file = folder + QStringLiteral("/export") + QLatin1String(name);
        QElapsedTimer t;
        t.start();
        QString error;
        if (!vemo::writeWorkbook(file, format, QStringLiteral("基准"), source, &error)) {
            std::fprintf(stderr, "%s failed: %s\n", name, qPrintable(error));
            return 1;
        }
        report(format == vemo::WorkbookFormat::Xls ? "export .xls (BIFF8)" : "export .xlsx", rows, t.elapsed(), file);
    }

    // The same cells, rendered beforehand, written by libxlsxwriter alone.
    std::vector<std::vector<Cell>> cells(size_t(rows), std::vector<Cell>(size_t{Columns}));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < Columns; ++c) {
            const vemo::ExportCell cell = source.cell(r, c);
            if (cell.kind == vemo::ExportCell::Number)
                cells[size_t(r)][size_t(c)] = cell.number;
            else if (cell.kind == vemo::ExportCell::Text)
                cells[size_t(r)][size_t(c)] = cell.text.toStdString();
        }
    }
    const QString bare = folder + QStringLiteral("/bare.xlsx");
    QElapsedTimer t;
    t.start();
    if (!bareXlsx(bare, source, cells)) {
        std::fprintf(stderr, "bare libxlsxwriter loop failed\n");
        return 1;
    }
    report("bare libxlsxwriter loop", rows, t.elapsed(), bare);
    return 0;
}
