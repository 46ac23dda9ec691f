// vemoprint-host: loads libvemoprint.so by name, resolves its exports by
// name and drives them from the command line. Plain program: it creates no Qt
// application object, so the library makes its own.

#include "vemoprint.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Printed in full by -h or --help, and appended to every message about an unknown command or a
// command that lacks arguments.
const char kUsage[] =
    "usage: vemoprint-host [--lib PATH] [--save-dir DIR] COMMAND...\n"
    "Commands run in the order given:\n"
    "  init MODULE FILE           SetInit with the UTF-8 text of FILE (\"-\": empty text)\n"
    "  tables FILE                AddGrid and SetGridCells for every table of a JSON file:\n"
    "                             [{\"name\": N, \"rowCount\": R, \"colCount\": C, \"rows\": [[...], ...]}]\n"
    "                             (the counts default to the size of \"rows\")\n"
    "  cell NAME COL ROW VALUE    SetGridCells for one cell\n"
    "  design                     ShowDesign: the modal designer (tables are freed after it)\n"
    "  preview                    ShowPreview: the modal preview (tables are freed after it)\n"
    "  print                      ShowPrint with the print dialog\n"
    "  print-default              ShowPrint without the dialog: the default printer of wql_set.ini\n"
    "  print-to PRINTER           ShowPrint without the dialog on that printer\n"
    "  print-pdf FILE             ShowPrint without the dialog into a PDF file\n"
    "  locale                     print the host's numeric locale (LC_NUMERIC)\n"
    "  probe-save                 (test build of the library) save the layout of the last init\n"
    "  probe-tables               (test build of the library) print the registered tables as JSON\n"
    "  probe-design               (test build of the library) the next design draws a text and saves\n"
    "Every layout the library saves is written to DIR/layout-N.json (N from 1;\n"
    "DIR defaults to the current directory). Each init hands the library a save\n"
    "callback context of its own, numbered from 1, which the report of a save names.\n"
    "The library is PATH, else libvemoprint.so beside this program.\n";

// Filled by main with dlsym; a pointer stays null when the library has no symbol of that name.
// main requires only the first three; each window and probe command checks its own pointers before
// calling.
struct Exports {
    VemoSetInitFn setInit = nullptr;
    VemoAddGridFn addGrid = nullptr;
    VemoSetGridCellsFn setGridCells = nullptr;
    VemoShowDesignFn showDesign = nullptr;
    VemoShowPreviewFn showPreview = nullptr;
    VemoShowPrintFn showPrint = nullptr;
    // Only in the library's test build.
    int (*probeSave)() = nullptr;
    const char *(*probeTables)() = nullptr;
    void (*probeArmDesign)() = nullptr;
};

// Receives the saved layouts.
struct SaveSink {
    // Directory the layout files go to: the --save-dir value, else the current directory at start.
    QString dir;
    // Number of saves received so far, successful or not; it also gives N in layout-N.json, so a
    // failed write still uses up its number.
    int count = 0;
    // Set by any failed write; run then returns 1 even when every command succeeded.
    bool failed = false;
};

// The callback context of one init.
struct SaveContext {
    // Shared by all contexts, so file numbering runs across every init.
    SaveSink *sink;
    // The 1-based number of the init command that made this context, named in the save report.
    int init;
};

// Matches VemoPrintSaveCallback; context is the SaveContext given to SetInit. The text is only
// valid during the call, so it is written out at once. Example: after two saves from init 1, a
// save from init 2 writes layout-3.json and reports "init 2".
void onSave(void *context, const char *utf8)
{
    const auto *ctx = static_cast<const SaveContext *>(context);
    SaveSink *sink = ctx->sink;
    ++sink->count;
    const QString path = QDir(sink->dir).filePath(QStringLiteral("layout-%1.json").arg(sink->count));
    QFile f(path);
    // The document is NUL-terminated; the terminator itself is not written.
    const qint64 size = qint64(std::strlen(utf8));
    // A short write counts as a failure like a failed open; the file may then be left partly
    // written.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(utf8, size) != size) {
        std::fprintf(stderr, "vemoprint-host: cannot write %s\n", qPrintable(path));
        sink->failed = true;
        return;
    }
    std::printf("saved %s (init %d)\n", qPrintable(path), ctx->init);
    // Flushed at once so the report appears while the library still holds control, for example
    // inside a modal designer that may save several times.
    std::fflush(stdout);
}

// The directory of the running executable, read from /proc/self/exe; falls back to the current
// directory when readlink fails.
QString hostDir()
{
    char buf[4096];
    // readlink writes no terminator, hence one byte is kept free and set to 0 below; a longer path
    // is cut at 4095 bytes.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QDir::currentPath();
    buf[n] = 0;
    return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
}

// Reports the failure on standard error; out is left untouched then.
bool readFile(const QString &path, QByteArray &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "vemoprint-host: cannot read %s\n", qPrintable(path));
        return false;
    }
    out = f.readAll();
    return true;
}

// QString::toInt accepts only a whole number that fits an int; on failure ok is false and out
// receives 0.
bool toInt32(const char *text, std::int32_t &out)
{
    bool ok = false;
    const int v = QString::fromLocal8Bit(text).toInt(&ok);
    out = v;
    return ok;
}

// Copies the UTF-16 units; c_str() of the result supplies the NUL terminator the exports expect.
std::u16string utf16(const QString &s)
{
    return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()));
}

// Strings pass as they are and null becomes empty text; any other value becomes its JSON text, so
// 3.5 gives "3.5" and true gives "true".
QString cellText(const nlohmann::json &cell)
{
    if (cell.is_string())
        return QString::fromStdString(cell.get<std::string>());
    if (cell.is_null())
        return QString();
    return QString::fromStdString(cell.dump());
}

// AddGrid, then SetGridCells for every cell given.
bool addTables(const Exports &ex, const QByteArray &text)
{
    // Parsing without exceptions: invalid JSON yields a discarded value, which is not an array and
    // so ends in the same message.
    const nlohmann::json doc = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!doc.is_array()) {
        std::fprintf(stderr, "vemoprint-host: the table file must hold a JSON array\n");
        return false;
    }
    // Tables before a failing one have already reached the library; an error in the third table
    // leaves the first two registered.
    for (const nlohmann::json &table : doc) {
        if (!table.is_object()) {
            std::fprintf(stderr, "vemoprint-host: every table must be a JSON object\n");
            return false;
        }
        // A missing or non-string name becomes empty text, for which AddGrid throws
        // vemoprint::Error, caught in main.
        const QString name = table.contains("name") && table["name"].is_string()
            ? QString::fromStdString(table["name"].get<std::string>())
            : QString();
        // A table without "rows" gets an empty array and so no cells.
        const nlohmann::json rows = table.value("rows", nlohmann::json::array());
        if (!rows.is_array()) {
            std::fprintf(stderr, "vemoprint-host: \"rows\" must be an array of arrays\n");
            return false;
        }
        // The widest array row gives the column count; rows that are not arrays add no columns.
        // Example: [["a","b"],["c"]] gives 2 columns and 2 rows.
        std::int32_t colCount = 0;
        for (const nlohmann::json &row : rows)
            if (row.is_array())
                colCount = std::max(colCount, std::int32_t(std::min<size_t>(row.size(), INT32_MAX)));
        std::int32_t rowCount = std::int32_t(std::min<size_t>(rows.size(), INT32_MAX));
        // Explicit counts win even when smaller than the data; SetGridCells then ignores the cells
        // beyond them.
        if (table.contains("rowCount") && table["rowCount"].is_number_integer())
            rowCount = table["rowCount"].get<std::int32_t>();
        if (table.contains("colCount") && table["colCount"].is_number_integer())
            colCount = table["colCount"].get<std::int32_t>();

        const std::u16string name16 = utf16(name);
        ex.addGrid(name16.c_str(), rowCount, colCount);
        // Each value goes to its JSON position, rows[r][c] to column c and row r, so the first
        // JSON row fills row 0, the column names.
        for (size_t r = 0; r < rows.size(); ++r) {
            if (!rows[r].is_array())
                continue;
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const std::u16string value = utf16(cellText(rows[r][c]));
                ex.setGridCells(name16.c_str(), std::int32_t(c), std::int32_t(r), value.c_str());
            }
        }
    }
    return true;
}

// Runs the commands in order and stops at the first that fails, keeping what earlier ones did: 2
// for usage errors, 1 for file, library or save failures, 0 otherwise.
int run(const Exports &ex, SaveSink &sink, const std::vector<std::string> &args)
{
    // Contexts stay valid for the whole run: the library may keep any of them.
    std::deque<SaveContext> contexts;
    // A deque keeps earlier elements in place on push_back, so pointers given to earlier SetInit
    // calls stay valid. i advances past each command and its arguments.
    for (size_t i = 0; i < args.size();) {
        const std::string &cmd = args[i];
        // True when n arguments follow the command: "cell" at i = 0 needs args.size() of at least
        // 5.
        auto need = [&](size_t n) {
            if (i + n >= args.size()) {
                std::fprintf(stderr, "vemoprint-host: %s needs %zu argument(s)\n%s", cmd.c_str(), n, kUsage);
                return false;
            }
            return true;
        };
        if (cmd == "init") {
            if (!need(2))
                return 2;
            QByteArray layout;
            // For "-" no file is read and the layout text stays empty.
            if (args[i + 2] != "-" && !readFile(QString::fromStdString(args[i + 2]), layout))
                return 1;
            const std::u16string module = utf16(QString::fromStdString(args[i + 1]));
            const std::u16string text = utf16(QString::fromUtf8(layout));
            // The context is numbered by how many inits came before, plus one; its address goes to
            // the library.
            contexts.push_back(SaveContext{&sink, int(contexts.size()) + 1});
            ex.setInit(module.c_str(), text.c_str(), &onSave, &contexts.back());
            i += 3;
        } else if (cmd == "tables") {
            if (!need(1))
                return 2;
            QByteArray text;
            if (!readFile(QString::fromStdString(args[i + 1]), text) || !addTables(ex, text))
                return 1;
            i += 2;
        } else if (cmd == "cell") {
            if (!need(4))
                return 2;
            std::int32_t col, row;
            if (!toInt32(args[i + 2].c_str(), col) || !toInt32(args[i + 3].c_str(), row)) {
                std::fprintf(stderr, "vemoprint-host: cell: column and row must be whole numbers\n");
                return 2;
            }
            const std::u16string name = utf16(QString::fromStdString(args[i + 1]));
            const std::u16string value = utf16(QString::fromStdString(args[i + 4]));
            ex.setGridCells(name.c_str(), col, row, value.c_str());
            i += 5;
        } else if (cmd == "design") {
            if (!ex.showDesign) {
                std::fprintf(stderr, "vemoprint-host: the library lacks ShowDesign\n");
                return 1;
            }
            ex.showDesign();
            i += 1;
        } else if (cmd == "preview" || cmd == "print" || cmd == "print-default") {
            // Both exports are required, even though each command calls only one.
            if (!ex.showPreview || !ex.showPrint) {
                std::fprintf(stderr, "vemoprint-host: the library lacks ShowPreview or ShowPrint\n");
                return 1;
            }
            if (cmd == "preview")
                ex.showPreview();
            else
                ex.showPrint(cmd == "print" ? 1 : 0);
            i += 1;
        } else if (cmd == "print-to" || cmd == "print-pdf") {
            if (!need(1))
                return 2;
            if (!ex.showPrint) {
                std::fprintf(stderr, "vemoprint-host: the library lacks ShowPrint\n");
                return 1;
            }
            // The library reads the printer, or the PDF file in place of the
            // printers, from the environment at the call.
            const char *var = cmd == "print-to" ? "VEMOPRINT_PRINTER" : "VEMOPRINT_PDF";
            // Overwrites any value already set; the unsetenv after the call removes it again,
            // including a value the process had before, so later prints use the default printer.
            setenv(var, args[i + 1].c_str(), 1);
            ex.showPrint(0);
            unsetenv(var);
            i += 2;
        } else if (cmd == "locale") {
            // A null locale only queries; this shows whether the host's numeric locale survived
            // the library's application start-up.
            std::printf("locale %s\n", std::setlocale(LC_NUMERIC, nullptr));
            std::fflush(stdout);
            i += 1;
        } else if (cmd == "probe-save" || cmd == "probe-tables" || cmd == "probe-design") {
            // All three probes are required for any probe command, since only the test build
            // exports them.
            if (!ex.probeSave || !ex.probeTables || !ex.probeArmDesign) {
                std::fprintf(stderr, "vemoprint-host: %s needs the test build of the library\n", cmd.c_str());
                return 2;
            }
            if (cmd == "probe-save") {
                // A non-zero return from the library ends the run with 1.
                if (ex.probeSave() != 0)
                    return 1;
            } else if (cmd == "probe-design") {
                ex.probeArmDesign();
            } else {
                std::printf("tables %s\n", ex.probeTables());
                std::fflush(stdout);
            }
            i += 1;
        } else {
            std::fprintf(stderr, "vemoprint-host: unknown command %s\n%s", cmd.c_str(), kUsage);
            return 2;
        }
    }
    // Saves that could not be written turn an otherwise clean run into 1.
    return sink.failed ? 1 : 0;
}

} // namespace

// Options may stand anywhere among the commands; --lib or --save-dir as the last argument has no
// value, is kept as a command and then rejected as unknown. -h or --help prints the usage and
// exits before anything loads.
int main(int argc, char **argv)
{
    QString libPath;
    SaveSink sink;
    sink.dir = QDir::currentPath();
    std::vector<std::string> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--lib" || a == "--save-dir") && i + 1 < argc) {
            (a == "--lib" ? libPath : sink.dir) = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            commands.push_back(a);
        }
    }
    // Without --lib, the library is looked for beside the executable, not on the library search
    // path.
    if (libPath.isEmpty())
        libPath = QDir(hostDir()).filePath(QStringLiteral("libvemoprint.so"));

    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
    // call; RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void *lib = dlopen(QFile::encodeName(libPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "vemoprint-host: cannot load %s: %s\n", qPrintable(libPath), dlerror());
        return 1;
    }
    Exports ex;
    ex.setInit = reinterpret_cast<VemoSetInitFn>(dlsym(lib, "SetInit"));
    ex.addGrid = reinterpret_cast<VemoAddGridFn>(dlsym(lib, "AddGrid"));
    ex.setGridCells = reinterpret_cast<VemoSetGridCellsFn>(dlsym(lib, "SetGridCells"));
    ex.showDesign = reinterpret_cast<VemoShowDesignFn>(dlsym(lib, "ShowDesign"));
    ex.showPreview = reinterpret_cast<VemoShowPreviewFn>(dlsym(lib, "ShowPreview"));
    ex.showPrint = reinterpret_cast<VemoShowPrintFn>(dlsym(lib, "ShowPrint"));
    ex.probeSave = reinterpret_cast<int (*)()>(dlsym(lib, "VemoProbeSave"));
    ex.probeTables = reinterpret_cast<const char *(*)()>(dlsym(lib, "VemoProbeTables"));
    ex.probeArmDesign = reinterpret_cast<void (*)()>(dlsym(lib, "VemoProbeArmDesign"));
    // Only these three are mandatory; the others are checked by the commands that need them.
    if (!ex.setInit || !ex.addGrid || !ex.setGridCells) {
        std::fprintf(stderr, "vemoprint-host: %s lacks SetInit, AddGrid or SetGridCells\n", qPrintable(libPath));
        return 1;
    }

    int rc;
    // The library raises vemoprint::Error, for an empty table name or when no display opens, and
    // it ends the run with 1; other exception types are not caught here.
    try {
        rc = run(ex, sink, commands);
    } catch (const vemoprint::Error &e) {
        std::fprintf(stderr, "vemoprint-host: %s\n", e.what());
        rc = 1;
    }
    // The library stays loaded until the process ends: its application
    // object and statics go with the process.
    return rc;
}
