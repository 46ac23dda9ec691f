/*
 * Turns dataset columns into typed cells and writes them as a .xls or .xlsx workbook.
 * DatasetExportSource maps each column to a field and classifies every value as a number, a text
 * or empty. writeWorkbook picks a writer from the format. For .xls, Biff8Writer writes through a
 * QSaveFile and spreads rows over sheets of 65535 data rows, each sheet under its own title row.
 * For .xlsx, libxlsxwriter is loaded on first use, fills a fresh file beside the target, and that
 * file is then renamed over the target. ExportDatasetToExcel is the dialog-driven entry point: it
 * asks for a path, checks the suffix, confirms replacement and reports any failure in a message.
 */
#include "export.h"

#include "biff8writer.h"
#include "clock.h"
#include "dataset.h"
#include "dialogs.h"
#include "systemlibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <QRandomGenerator>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vemo {

DatasetExportSource::DatasetExportSource(const MemDataset &ds, QList<Column> columns)
    : m_ds(ds), m_columns(std::move(columns))
{
}

int DatasetExportSource::rowCount() const
{
    return m_ds.recordCount();
}

ExportCell DatasetExportSource::cell(int row, int col) const
{
    ExportCell c;
    const int f = m_columns[col].field;
    // A column whose field index is out of range exports as an empty cell.
    if (f < 0 || f >= m_ds.fieldCount())
        return c;
    const FieldDef &def = m_ds.fields()[f];
    const QVariant v = m_ds.value(row, f);
    if (v.isNull() || !v.isValid())
        return c;
    if (def.numeric()) {
        // Stored numbers are doubles or whole numbers: read without a conversion.
        const int type = v.typeId();
        const double d = type == QMetaType::Double ? *static_cast<const double *>(v.constData())
            : type == QMetaType::LongLong          ? double(*static_cast<const qlonglong *>(v.constData()))
                                                   : v.toDouble();
        // Whole numbers beyond 2^53 would not survive as a double.
        const bool exact = def.type != FieldType::Integer || std::fabs(d) <= 9007199254740992.0;
        // Non-finite numbers and oversized integers fall through to the text path below.
        if (std::isfinite(d) && exact) {
            c.kind = ExportCell::Number;
            c.number = d;
            c.twoDecimals = def.type == FieldType::Currency;
            return c;
        }
    }
    // An empty text is no cell, as in the .xlsx writer.
    c.text = def.type == FieldType::String && v.typeId() == QMetaType::QString
        ? *static_cast<const QString *>(v.constData())
        : MemDataset::formatValue(v, def.type);
    c.kind = c.text.isEmpty() ? ExportCell::Empty : ExportCell::Text;
    return c;
}

WorkbookFormat workbookFormatOf(const QString &path)
{
    // Only the last suffix counts, compared without case. "A.XLSX" gives Xlsx, while "a.xls.bak"
    // gives Unknown.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"xls")
        return WorkbookFormat::Xls;
    if (suffix == u"xlsx")
        return WorkbookFormat::Xlsx;
    return WorkbookFormat::Unknown;
}

QString sanitizeSheetName(const QString &title)
{
    QString s = title;
    // Characters not allowed in sheet names, and control characters, become '_'. For example,
    // "'Q1:Sales'" ends up as "Q1_Sales".
    for (QChar &c : s) {
        if (c == u'[' || c == u']' || c == u':' || c == u'*' || c == u'?' || c == u'/' || c == u'\\'
            || c.unicode() < 0x20)
            c = u'_';
    }
    while (s.startsWith(u'\''))
        s.remove(0, 1);
    // The name is cut to 31 UTF-16 units, one unit shorter when the cut would split a surrogate
    // pair.
    if (s.size() > 31)
        s.truncate(s.at(30).isHighSurrogate() ? 30 : 31);
    // Trailing apostrophes are stripped only after the cut, because the cut can expose one.
    while (s.endsWith(u'\''))
        s.chop(1);
    if (s.isEmpty())
        s = QStringLiteral("Sheet1");
    return s;
}

namespace {

// Name of a further sheet: "<name>(n)", the name cut to leave room.
QString nthSheetName(const QString &name, int n)
{
    if (n == 1)
        return name;
    const QString tail = QStringLiteral("(%1)").arg(n);
    // For n = 2 the tail "(2)" takes 3 units, so at most 28 units of the name remain. A high
    // surrogate left at the end is dropped.
    QString head = name.left(31 - tail.size());
    if (!head.isEmpty() && head.back().isHighSurrogate())
        head.chop(1);
    return head + tail;
}

bool writeXls(QIODevice &out, const QString &sheetName, const ExportSource &src, QString *error)
{
    Biff8Writer w;
    const int cols = std::min(src.columnCount(), Biff8Writer::MaxColumns);
    // One row of each sheet is the title row, leaving 65535 data rows. For example, 70000 rows
    // give one sheet of 65535 rows and a second of 4465.
    const int perSheet = Biff8Writer::MaxRows - 1;
    const int rows = src.rowCount();
    int sheet = 0;
    int r = 0;
    // The do-while always writes at least one sheet, even with no rows, so the titles are still
    // exported.
    do {
        ++sheet;
        const int end = std::min(rows, r + perSheet);
        // The size hint counts the title row as well as the data rows.
        w.addSheet(nthSheetName(sheetName, sheet), qsizetype(end - r + 1) * cols);
        for (int c = 0; c < cols; ++c)
            w.writeText(0, c, src.columnTitle(c));
        for (int line = 1; r < end; ++r, ++line) {
            for (int c = 0; c < cols; ++c) {
                const ExportCell cell = src.cell(r, c);
                if (cell.kind == ExportCell::Number)
                    w.writeNumber(line, c, cell.number,
                                  cell.twoDecimals ? Biff8Writer::TwoDecimals : Biff8Writer::General);
                else if (cell.kind == ExportCell::Text)
                    w.writeText(line, c, cell.text);
            }
        }
    } while (r < rows);
    return w.save(out, error);
}

// libxlsxwriter (and its zip and hash libraries) is loaded at the first
// .xlsx export, not at start-up.
struct XlsxLibrary {
    decltype(&::lxw_strerror) lxw_strerror = nullptr;
    decltype(&::workbook_new_opt) workbook_new_opt = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::format_set_num_format) format_set_num_format = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    QString failure;

    XlsxLibrary()
    {
        // The library object is static and lives for the whole process.
        static vemo::SystemLibrary library(VEMO_XLSXWRITER_SONAME);
        // When any symbol fails to resolve, the library's error text is kept as failure. Because
        // xlsx() builds this object only once, a failed load is never retried.
        if (!(library.resolve("lxw_strerror", lxw_strerror)
                 && library.resolve("workbook_new_opt", workbook_new_opt)
                 && library.resolve("workbook_add_worksheet", workbook_add_worksheet)
                 && library.resolve("workbook_add_format", workbook_add_format)
                 && library.resolve("format_set_num_format", format_set_num_format)
                 && library.resolve("worksheet_write_string", worksheet_write_string)
                 && library.resolve("worksheet_write_number", worksheet_write_number)
                 && library.resolve("workbook_close", workbook_close)))
            failure = library.error();
    }
};

const XlsxLibrary &xlsx()
{
    static const XlsxLibrary loaded;
    return loaded;
}

QString xlsxError(lxw_error e)
{
    // Valid only after a successful load, since it calls through the resolved pointer.
    return QString::fromUtf8(xlsx().lxw_strerror(e));
}

bool writeXlsx(const QString &path, const QString &sheetName, const ExportSource &src, QString *error)
{
    const XlsxLibrary &x = xlsx();
    if (!x.failure.isEmpty()) {
        if (error)
            *error = x.failure;
        return false;
    }
    lxw_workbook_options options = {};
    // In libxlsxwriter's constant-memory mode rows must be written in increasing order, which the
    // loops below do.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *wb = x.workbook_new_opt(file.constData(), &options);
    if (!wb) {
        if (error)
            *error = QStringLiteral("cannot create the workbook");
        return false;
    }
    const QByteArray name = sheetName.toUtf8();
    lxw_worksheet *ws = x.workbook_add_worksheet(wb, name.constData());
    lxw_format *twoDecimals = x.workbook_add_format(wb);
    x.format_set_num_format(twoDecimals, "0.00");
    // Holds the first error only. Later errors are not recorded over it.
    lxw_error failed = LXW_NO_ERROR;
    // One buffer for the UTF-8 of every text: no allocation per cell.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QByteArray u;
    auto text = [&](int row, int col, const QString &s) {
        QStringView t(s);
        // The text is cut to 32767 UTF-16 units without splitting a surrogate pair.
        if (t.size() > 32767)
            t.truncate(t.at(32766).isHighSurrogate() ? 32766 : 32767);
        // The +1 leaves room for the terminating zero. The buffer only ever grows, so it is reused
        // across cells.
        const qsizetype need = utf8.requiredSpace(t.size()) + 1;
        if (u.size() < need)
            u.resize(need);
        *utf8.appendToBuffer(u.data(), t) = '\0';
        const lxw_error e = x.worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(col), u.constData(), nullptr);
        if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR)
            failed = e;
    };
    if (ws) {
        const int cols = src.columnCount();
        for (int c = 0; c < cols; ++c)
            text(0, c, src.columnTitle(c));
        const int rows = src.rowCount();
        // After the first failure the loop stops at the next row boundary. A failure in the title
        // row skips every data row.
        for (int r = 0; r < rows && failed == LXW_NO_ERROR; ++r) {
            for (int c = 0; c < cols; ++c) {
                const ExportCell cell = src.cell(r, c);
                if (cell.kind == ExportCell::Number) {
                    const lxw_error e = x.worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.number,
                                                               cell.twoDecimals ? twoDecimals : nullptr);
                    if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR)
                        failed = e;
                } else if (cell.kind == ExportCell::Text) {
                    text(r + 1, c, cell.text);
                }
            }
        }
    }
    // The workbook is closed even when the sheet could not be added, so its resources are released
    // on every path.
    const lxw_error closed = x.workbook_close(wb);
    if (!ws || failed != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        if (error)
            *error = !ws ? QStringLiteral("invalid sheet name") : xlsxError(failed != LXW_NO_ERROR ? failed : closed);
        return false;
    }
    return true;
}

// Renames over an existing file in one step.
bool replaceFile(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

bool writeWorkbook(const QString &path, WorkbookFormat format, const QString &sheetName, const ExportSource &source,
                   QString *error)
{
    // Both formats get the same sanitized sheet name.
    const QString name = sanitizeSheetName(sheetName);
    if (format == WorkbookFormat::Xls) {
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            if (error)
                *error = out.errorString();
            return false;
        }
        if (!writeXls(out, name, source, error)) {
            // Cancelling leaves any existing target file untouched.
            out.cancelWriting();
            return false;
        }
        if (!out.commit()) {
            if (error)
                *error = out.errorString();
            return false;
        }
        return true;
    }
    if (format == WorkbookFormat::Xlsx) {
        // A new file beside the target, created with the usual permissions
        // (a replaced file's own are kept), for the writer to fill.
        const QFileInfo target(path);
        QString tmpName;
        // Each attempt uses a random base-36 suffix. NewOnly never reuses an existing file. A
        // clash retries up to 16 times, while any other open failure stops at once.
        for (int attempt = 0; attempt < 16 && tmpName.isEmpty(); ++attempt) {
            const QString candidate = target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.'
                                      + QString::number(QRandomGenerator::global()->generate(), 36);
            QFile tmp(candidate);
            if (tmp.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                tmpName = candidate;
            else if (!tmp.exists() || attempt == 15) {
                if (error)
                    *error = tmp.errorString();
                return false;
            }
        }
        // Copies an existing target's permissions, so the renamed file keeps them.
        if (target.exists())
            QFile::setPermissions(tmpName, QFile::permissions(path));
        if (!writeXlsx(tmpName, name, source, error) || !replaceFile(tmpName, path, error)) {
            // On any failure the temporary file is removed; the target is only replaced by a
            // completed file.
            QFile::remove(tmpName);
            return false;
        }
        return true;
    }
    if (error)
        *error = QStringLiteral("不支持的文件格式");
    return false;
}

bool ExportDatasetToExcel(QWidget *parent, const MemDataset *ds, const QList<DatasetExportSource::Column> &columns,
                          const QString &title)
{
    // A null or inactive dataset is reported to the user, and nothing is written.
    if (!ds || !ds->active()) {
        dialogs().message(parent, QStringLiteral("没有数据可以导出"));
        return false;
    }
    // The proposed file name is the title followed by the current time from clock().
    const QString proposed = title + clock().now().toString(QStringLiteral("yyyyMMddHHmmss"));
    const QString path = dialogs().saveFileName(parent, QStringLiteral("表格另存为"),
                                                QStringLiteral("Excel文件 (*.xlsx *.xls)"), QStringLiteral(".xls"),
                                                proposed, false);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return false;
    const WorkbookFormat format = workbookFormatOf(path);
    if (format == WorkbookFormat::Unknown) {
        dialogs().message(parent, QStringLiteral("不支持的文件格式，请保存为 .xls 或 .xlsx 文件。"));
        return false;
    }
    if (QFileInfo::exists(path)
        && !dialogs().confirm(parent, QStringLiteral("文件 %1 已存在，要替换它吗？").arg(QDir::toNativeSeparators(path))))
        return false;
    const DatasetExportSource source(*ds, columns);
    QString error;
    // The title is passed as the sheet name; writeWorkbook sanitizes it.
    if (!writeWorkbook(path, format, title, source, &error)) {
        dialogs().message(parent, QStringLiteral("文件保存失败：%1").arg(error));
        return false;
    }
    return true;
}

} // namespace vemo
