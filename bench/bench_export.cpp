// Workbook export speed: 100,000 rows by 15 columns from a dataset into .xls
// and .xlsx, beside a bare libxlsxwriter loop that writes the same cells.
// The three run in turns; medians of the runs, wall time and the CPU time of
// the thread (steadier on a busy machine).
// Usage: bench_export [rows] [runs] [folder]

#include "dataset.h"
#include "export.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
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

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct Timing {
    std::vector<double> wall, cpu;
    qint64 bytes = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times one writing of a file.
template <typename Write>
bool timed(Timing &t, const QString &file, Write write)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpuSeconds();
    if (!write())
        return false;
    t.cpu.push_back(threadCpuSeconds() - cpu);
    t.wall.push_back(wall.nsecsElapsed() / 1e9);
    t.bytes = QFileInfo(file).size();
    return true;
}

void report(const char *what, int rows, const Timing &t, const Timing &bare)
{
    const double wall = median(t.wall), cpu = median(t.cpu);
    std::printf("%-26s %8.2f s %5.2fx %8.2f s cpu %5.2fx %10.0f rows/s %10lld bytes\n", what, wall,
                wall / median(bare.wall), cpu, cpu / median(bare.cpu), wall > 0 ? rows / wall : 0.0,
                static_cast<long long>(t.bytes));
}

// The cells as the export makes them, so the bare loop writes the same:
// texts, numbers, and numbers shown with two decimals.
struct TwoDecimals {
    double value;
};
using Cell = std::variant<std::monostate, std::string, double, TwoDecimals>;

bool bareXlsx(const QString &path, const vemo::ExportSource &src, const std::vector<std::vector<Cell>> &cells)
{
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new_opt(file.constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "bench");
    lxw_format *twoDecimals = workbook_add_format(wb);
    format_set_num_format(twoDecimals, "0.00");
    for (int c = 0; c < src.columnCount(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), src.columnTitle(c).toUtf8().constData(), nullptr);
    for (size_t r = 0; r < cells.size(); ++r) {
        for (size_t c = 0; c < cells[r].size(); ++c) {
            if (const auto *s = std::get_if<std::string>(&cells[r][c]))
                worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), s->c_str(), nullptr);
            else if (const auto *d = std::get_if<double>(&cells[r][c]))
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), *d, nullptr);
            else if (const auto *t = std::get_if<TwoDecimals>(&cells[r][c]))
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), t->value, twoDecimals);
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir tmp;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path();
    QDir().mkpath(folder);

    vemo::MemDataset ds;
    fill(ds, rows);
    QList<vemo::DatasetExportSource::Column> columns;
    for (int c = 0; c < Columns; ++c)
        columns.append({c, ds.fields()[c].title});
    const vemo::DatasetExportSource source(ds, columns);
    std::printf("%d rows by %d columns, %d runs, files in %s\n", rows, Columns, runs, qPrintable(folder));

    // The same cells, rendered beforehand, for libxlsxwriter alone.
    std::vector<std::vector<Cell>> cells(size_t(rows), std::vector<Cell>(size_t{Columns}));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < Columns; ++c) {
            const vemo::ExportCell cell = source.cell(r, c);
            if (cell.kind == vemo::ExportCell::Number && cell.twoDecimals)
                cells[size_t(r)][size_t(c)] = TwoDecimals{cell.number};
            else if (cell.kind == vemo::ExportCell::Number)
                cells[size_t(r)][size_t(c)] = cell.number;
            else if (cell.kind == vemo::ExportCell::Text)
                cells[size_t(r)][size_t(c)] = cell.text.toStdString();
        }
    }

    Timing xls, xlsx, bare;
    const QString xlsFile = folder + QStringLiteral("/export.xls");
    const QString xlsxFile = folder + QStringLiteral("/export.xlsx");
    const QString bareFile = folder + QStringLiteral("/bare.xlsx");
    for (int run = 0; run < runs; ++run) {
        QString error;
        const bool ok =
            timed(xls, xlsFile,
                  [&] { return vemo::writeWorkbook(xlsFile, vemo::WorkbookFormat::Xls, QStringLiteral("基准"), source, &error); })
            && timed(xlsx, xlsxFile,
                     [&] {
                         return vemo::writeWorkbook(xlsxFile, vemo::WorkbookFormat::Xlsx, QStringLiteral("基准"), source,
                                                    &error);
                     })
            && timed(bare, bareFile, [&] { return bareXlsx(bareFile, source, cells); });
        if (!ok) {
            std::fprintf(stderr, "run %d failed: %s\n", run + 1, qPrintable(error));
            return 1;
        }
    }
    std::printf("%-26s %10s %6s %12s %6s (ratios to the bare loop)\n", "", "wall", "", "cpu", "");
    report("export .xls (BIFF8)", rows, xls, bare);
    report("export .xlsx", rows, xlsx, bare);
    report("bare libxlsxwriter loop", rows, bare, bare);
    return 0;
}
