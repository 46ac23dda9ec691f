// libvemoprint.so as a host sees it: loaded by file name, exports resolved by
// name, and driven through vemoprint-host.

#include "vemoprint.h"
#include "received.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using json = nlohmann::ordered_json;

namespace {

// Every binary under test sits beside the test executable.
QString binDir() { return QCoreApplication::applicationDirPath(); }
QString libPath() { return binDir() + "/libvemoprint.so"; }
// The test build: the same exports and two probes (save the kept layout,
// list the tables).
QString probePath() { return binDir() + "/libvemoprint_probe.so"; }
QString hostPath() { return binDir() + "/vemoprint-host"; }

// A missing fixture fails the current test and returns empty bytes.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// This copies the QString's UTF-16 units so that c_str() on the result gives the NUL-terminated
// char16_t text the exports take.
std::u16string utf16(const QString &s)
{
    return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()));
}

// A golden document as the library writes it back for another module name.
json goldenFor(const char *file, const char *module)
{
    // A saved document equals its fixture except that v_module carries the module name given to
    // init.
    json doc = json::parse(fixture(file).toStdString());
    doc["v_module"] = module;
    return doc;
}

// The library is opened once per suite and stays loaded, so state the exports keep carries over
// from one test to the next.
class Library : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // RTLD_NOW resolves every symbol at load, so a missing dependency fails here. RTLD_LOCAL
        // keeps the library's symbols out of the global namespace.
        handle = dlopen(QFile::encodeName(libPath()).constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        setInit = reinterpret_cast<VemoSetInitFn>(dlsym(handle, "SetInit"));
        addGrid = reinterpret_cast<VemoAddGridFn>(dlsym(handle, "AddGrid"));
        setGridCells = reinterpret_cast<VemoSetGridCellsFn>(dlsym(handle, "SetGridCells"));
        showPrint = reinterpret_cast<VemoShowPrintFn>(dlsym(handle, "ShowPrint"));
    }
    // A missing export fails each test here instead of crashing on a null call.
    void SetUp() override
    {
        ASSERT_NE(setInit, nullptr);
        ASSERT_NE(addGrid, nullptr);
        ASSERT_NE(setGridCells, nullptr);
        ASSERT_NE(showPrint, nullptr);
    }

    static inline void *handle = nullptr;
    static inline VemoSetInitFn setInit = nullptr;
    static inline VemoAddGridFn addGrid = nullptr;
    static inline VemoSetGridCellsFn setGridCells = nullptr;
    static inline VemoShowPrintFn showPrint = nullptr;
};

// Internal names must not resolve through dlsym. In addition, nm's dynamic symbol table must list
// exactly the six exported functions and nothing else.
TEST_F(Library, OnlyTheExportsAreVisible)
{
    for (const char *name : {"LibSetInit", "FindTable", "DrawPage", "RunModal"})
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;

    const QString nm = QStandardPaths::findExecutable("nm");
    if (nm.isEmpty())
        GTEST_SKIP() << "nm is not installed";
    QProcess p;
    p.start(nm, {"-D", "--defined-only", libPath()});
    ASSERT_TRUE(p.waitForFinished());
    QSet<QString> functions;
    // nm prints an address, a type letter and a name for each defined symbol. T is text, W is weak
    // and i is an indirect function.
    for (const QString &line : QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() == 3 && (f[1] == "T" || f[1] == "W" || f[1] == "i"))
            functions.insert(f[2]);
    }
    EXPECT_EQ(functions, (QSet<QString>{"SetInit", "AddGrid", "SetGridCells", "ShowDesign", "ShowPreview", "ShowPrint"}));
}

TEST_F(Library, EmptyTableNameReachesTheHostAsItsException)
{
    // Both an empty name and a null pointer must reach the caller as vemoprint::Error with the
    // library's message. Any other exception type fails the test.
    for (const char16_t *name : {static_cast<const char16_t *>(u""), static_cast<const char16_t *>(nullptr)}) {
        try {
            addGrid(name, 2, 2);
            ADD_FAILURE() << "no exception";
        } catch (const vemoprint::Error &e) {
            EXPECT_STREQ(e.what(), "数据表名称不能为空！");
        } catch (...) {
            ADD_FAILURE() << "another exception";
        }
    }
    // This also shows the error can be caught as std::exception.
    EXPECT_THROW(addGrid(u"", 1, 1), std::exception);
}

TEST_F(Library, NullAndOutOfRangeArgumentsAreHarmless)
{
    // These calls only need to return without crashing; their effect is checked on the printed
    // page below.
    setInit(nullptr, nullptr, nullptr, nullptr);
    setInit(u"销售单", u"{}", nullptr, nullptr);
    addGrid(u"t", -5, INT_MAX);
    addGrid(u"t", INT_MIN, 0);
    setGridCells(nullptr, 0, 0, nullptr);
    setGridCells(u"t", INT_MAX, INT_MIN, u"x");
    setGridCells(u"t", 0, 0, nullptr);
    setGridCells(u"没有", 0, 0, u"x");

    // What the library holds after such calls shows on the printed page of a
    // layout whose grid reads "明细".
    const std::u16string layout = utf16(QString::fromUtf8(fixture("layout_print.json")));
    // This init replaces the module and layout. Per the expected page text, the earlier grid "t"
    // does not affect it.
    setInit(u"销售单", layout.c_str(), nullptr, nullptr);
    addGrid(u"明细", 3, 3);
    setGridCells(u"明细", 0, 0, u"品名");
    setGridCells(u"明细", 1, 0, u"数量");
    setGridCells(u"明细", 2, 0, u"金额");
    setGridCells(u"明细", 0, 1, u"商品甲");
    setGridCells(u"明细", 0, 2, u"商品乙");
    // Writing null over row 2 empties it, so that row's text must not appear in the PDF.
    setGridCells(u"明细", 0, 2, nullptr); // a null value is the empty text
    // The table has rows 0 to 2, so row 3 and a negative row are both ignored. A null table name
    // matches no table.
    setGridCells(u"明细", 0, 3, u"界外行");
    setGridCells(u"明细", 0, INT_MIN, u"负行");
    setGridCells(nullptr, 0, 1, u"无名表");
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    // With VEMOPRINT_PDF set, printing goes into that file instead of a printer. It is unset right
    // after so later tests print normally.
    qputenv("VEMOPRINT_PDF", QFile::encodeName(pdf));
    showPrint(0);
    qunsetenv("VEMOPRINT_PDF");
    QProcess p;
    // pdftotext with "-" writes the page's text to stdout, and -layout keeps the columns. The tool
    // must be installed for this test to pass.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("商品甲"))) << text.toStdString();
    // One data row fits one page, so the footer must report page 1 of 1.
    EXPECT_TRUE(text.contains(QStringLiteral("第1页/共1页"))) << text.toStdString();
    for (const char *gone : {"商品乙", "界外行", "负行", "无名表"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(gone))) << gone;
}

// --- the test build, loaded by name ------------------------------------------------

class ProbeLibrary : public ::testing::Test {
protected:
    // This is the test build of the library, opened by its own file name. It adds two probes: save
    // the kept layout through the callback, and list the tables as JSON.
    static void SetUpTestSuite()
    {
        handle = dlopen(QFile::encodeName(probePath()).constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        setInit = reinterpret_cast<VemoSetInitFn>(dlsym(handle, "SetInit"));
        addGrid = reinterpret_cast<VemoAddGridFn>(dlsym(handle, "AddGrid"));
        setGridCells = reinterpret_cast<VemoSetGridCellsFn>(dlsym(handle, "SetGridCells"));
        probeSave = reinterpret_cast<int (*)()>(dlsym(handle, "VemoProbeSave"));
        probeTables = reinterpret_cast<const char *(*)()>(dlsym(handle, "VemoProbeTables"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(setInit && addGrid && setGridCells && probeSave && probeTables);
    }
    // Each call takes a fresh snapshot. It is an array of objects with name, rowCount, colCount
    // and the non-empty cells as [col, row, text].
    static json tables() { return json::parse(probeTables()); }

    static inline void *handle = nullptr;
    static inline VemoSetInitFn setInit = nullptr;
    static inline VemoAddGridFn addGrid = nullptr;
    static inline VemoSetGridCellsFn setGridCells = nullptr;
    static inline int (*probeSave)() = nullptr;
    static inline const char *(*probeTables)() = nullptr;
};

// Tables from earlier tests are still registered, so the check compares before and after rather
// than an absolute list.
TEST_F(ProbeLibrary, EmptyTableNameAddsNoTable)
{
    addGrid(u"甲", 1, 1);
    const json before = tables();
    EXPECT_THROW(addGrid(u"", 3, 3), vemoprint::Error);
    EXPECT_THROW(addGrid(nullptr, 3, 3), vemoprint::Error);
    EXPECT_EQ(tables(), before);
}

// The table named `name` that was registered last.
json lastTable(const json &tables, const char *name)
{
    // Tables with the same name may have been added by several tests in this loaded library, so
    // the search runs from the end to find the newest one.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
        if ((*it)["name"] == name)
            return *it;
    ADD_FAILURE() << "no table " << name;
    return json::object();
}

TEST_F(ProbeLibrary, NullPointersAndCountsOutOfRange)
{
    // AddGrid takes rows then columns. Per the expected JSON, a negative row count becomes 1 and
    // INT_MAX columns are kept as given.
    addGrid(u"界外", -5, INT_MAX);
    EXPECT_EQ(lastTable(tables(), "界外"), json::parse(R"({"name": "界外", "rowCount": 1, "colCount": 2147483647,
                                                       "cells": []})"));
    // SetGridCells takes the column before the row, so this sets column 3 of row 0, which lies
    // inside the 1-row table.
    setGridCells(u"界外", 3, 0, u"甲");
    const json before = tables();
    // Each of these misses: the column is out of range, the row is negative, row 1 is past
    // rowCount 1, the column is -1, or the name is null. The snapshot must not change.
    setGridCells(u"界外", INT_MAX, INT_MIN, u"x");
    setGridCells(u"界外", 0, 1, u"x");
    setGridCells(u"界外", -1, 0, u"x");
    setGridCells(nullptr, 0, 0, u"x");
    EXPECT_EQ(tables(), before);
    setGridCells(u"界外", 3, 0, nullptr); // a null value is the empty text
    // An empty cell is left out of the listing, so clearing the only cell leaves an empty array.
    EXPECT_EQ(lastTable(tables(), "界外")["cells"], json::array());

    Received sink;
    setInit(nullptr, nullptr, &record, &sink);
    // A null layout is held as empty text. Saving it returns 1, and the callback is never called.
    EXPECT_EQ(probeSave(), 1); // an empty layout text holds no document
    EXPECT_TRUE(sink.docs.empty());
}

TEST_F(ProbeLibrary, TextsAreCopiedOnEntry)
{
    const QByteArray golden = fixture("layout_text.json");
    std::u16string module = u"销售单";
    std::u16string layout = utf16(QString::fromUtf8(golden));
    std::u16string name = u"复制表";
    std::u16string value = u"苹果";
    Received sink;
    // After these calls the host overwrites all four buffers with 'x'. The save and the table
    // listing must still show the original texts, so the library must have copied them.
    setInit(module.c_str(), layout.c_str(), &record, &sink);
    addGrid(name.c_str(), 2, 2);
    setGridCells(name.c_str(), 1, 1, value.c_str());
    // The host reuses its buffers at once.
    for (std::u16string *s : {&module, &layout, &name, &value})
        std::fill(s->begin(), s->end(), u'x');

    ASSERT_EQ(probeSave(), 0);
    ASSERT_EQ(sink.docs.size(), 1u);
    // The module name also comes from the library's own copy, not from the overwritten buffer.
    EXPECT_EQ(json::parse(sink.docs[0]), goldenFor("layout_text.json", "销售单"));
    const json t = tables();
    const auto it = std::find_if(t.begin(), t.end(), [](const json &r) { return r["name"] == "复制表"; });
    ASSERT_NE(it, t.end());
    EXPECT_EQ((*it)["cells"], json::parse(R"([[1, 1, "苹果"]])"));
}

TEST_F(ProbeLibrary, SecondSetInitReplacesTheCallbackAndTheDocumentArrivesIntact)
{
    const std::u16string layout = utf16(QString::fromUtf8(fixture("layout_text.json")));
    Received first, second;
    // The second init swaps the callback and its context. Per the size checks, the first sink gets
    // only the save made before the swap, and the second gets both later saves.
    setInit(u"销售单", layout.c_str(), &record, &first);
    ASSERT_EQ(probeSave(), 0);
    setInit(u"采购单", layout.c_str(), &record, &second);
    ASSERT_EQ(probeSave(), 0);
    ASSERT_EQ(probeSave(), 0);
    ASSERT_EQ(first.docs.size(), 1u);
    ASSERT_EQ(second.docs.size(), 2u);

    const std::string &doc = second.docs[0];
    EXPECT_EQ(second.lengths[0], doc.size()); // one NUL, at the end
    EXPECT_EQ(json::parse(doc), goldenFor("layout_text.json", "采购单"));
    EXPECT_EQ(json::parse(first.docs[0]), goldenFor("layout_text.json", "销售单"));
    // The caption's quotes show as JSON escapes, and the Chinese text as raw UTF-8 bytes.
    EXPECT_NE(doc.find("合计金额：\\\"含税\\\""), std::string::npos) << doc; // raw UTF-8

    // A null callback, even with a context, makes the save return 1 without delivering anything.
    setInit(u"采购单", layout.c_str(), nullptr, &second);
    EXPECT_EQ(probeSave(), 1);
    EXPECT_EQ(second.docs.size(), 2u);
}

// --- the host program -----------------------------------------------------------

struct HostRun {
    // -1 when the process did not exit normally, such as after a crash.
    int code;
    QString out, err;
};

// The host runs in cwd, where its saves write layout-N.json files. The wait is up to 60 seconds.
HostRun host(const QStringList &args, const QString &cwd,
             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.start(hostPath(), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The "tables ..." line of a run's output.
json tablesOf(const HostRun &r)
{
    // The host prints the probe's table listing on a line starting with "tables " (7 characters),
    // followed by the JSON.
    for (const QString &line : r.out.split('\n'))
        if (line.startsWith("tables "))
            return json::parse(line.mid(7).toStdString());
    ADD_FAILURE() << "no tables line in " << r.out.toStdString();
    return json::array();
}

TEST(Host, DrivesTheExportsFromFiles)
{
    QTemporaryDir dir;
    // The first table has no declared counts, so its size is taken from its rows: 3 rows, 2
    // columns. The number 4 is stored as the text "4". The 0×0 table is listed as 1×1.
    writeFile(dir.filePath("tables.json"), R"([
        {"name": "明细", "rows": [["品名", "数量"], ["苹果", "3"], ["梨", 4]]},
        {"name": "明细", "rowCount": 100000, "colCount": 2, "rows": [["规格"]]},
        {"name": "汇总", "rowCount": 0, "colCount": 0}
    ])");
    const QString layout = QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/layout_grid.json");
    // A cell command gives the table, column, row and value. The second init comes last to show
    // that it keeps the tables already registered.
    const QStringList commands = {"init", "销售单", layout, "tables", dir.filePath("tables.json"), "cell", "明细", "1", "1",
                                  "5", "cell", "没有", "0", "0", "x", "cell", "明细", "0", "3", "outside", "init", "采购单",
                                  "-"};
    // The release library has no probe commands, so this run only has to finish with code 0.
    EXPECT_EQ(host(commands, dir.path()).code, 0);

    // --lib switches the host to the test build, so probe-tables can list what the same commands
    // produced.
    const HostRun r = host(QStringList{"--lib", probePath()} + commands + QStringList{"probe-tables"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Both tables of one name are registered, but every cell of that name
    // goes into the first, the second table's own included; the unknown name
    // and the cell beyond the declared rows change nothing.
    EXPECT_EQ(tablesOf(r), json::parse(R"([
        {"name": "明细", "rowCount": 3, "colCount": 2,
         "cells": [[0, 0, "规格"], [1, 0, "数量"], [0, 1, "苹果"], [1, 1, "5"], [0, 2, "梨"], [1, 2, "4"]]},
        {"name": "明细", "rowCount": 100000, "colCount": 2, "cells": []},
        {"name": "汇总", "rowCount": 1, "colCount": 1, "cells": []}
    ])"));
}

// Every save goes to the callback of the last init, as the document of that
// init's layout, Chinese texts and all.
TEST(Host, SavesArriveThroughTheCallbackOfTheLastInit)
{
    QTemporaryDir dir;
    const QString fixtures = QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/");
    const HostRun r = host({"--lib", probePath(), "init", "销售单", fixtures + "layout_text.json", "probe-save", "init",
                            "采购单", fixtures + "layout_grid.json", "probe-save", "probe-save"},
                           dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Each probe-save writes the next numbered file and names the init whose callback it went
    // through.
    EXPECT_EQ(r.out, QString("saved %1 (init 1)\nsaved %2 (init 2)\nsaved %3 (init 2)\n")
                         .arg(dir.filePath("layout-1.json"), dir.filePath("layout-2.json"), dir.filePath("layout-3.json")));

    const struct {
        const char *file, *golden, *module;
    } saves[] = {{"layout-1.json", "layout_text.json", "销售单"},
                 {"layout-2.json", "layout_grid.json", "采购单"},
                 {"layout-3.json", "layout_grid.json", "采购单"}};
    for (const auto &c : saves) {
        QFile f(dir.filePath(c.file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.file;
        const QByteArray text = f.readAll();
        EXPECT_FALSE(text.contains('\0'));
        EXPECT_EQ(json::parse(text.toStdString()), goldenFor(c.golden, c.module)) << c.file;
    }
    QFile first(dir.filePath("layout-1.json"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(first.readAll()).contains(QStringLiteral("合计金额")));
}

// A host without an application object: the library makes its own for the
// designer, whose save reaches the callback of the init; the tables are gone
// after it.
TEST(Host, DesignSavesThroughTheCallbackAndFreesTheTables)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("tables.json"), R"([{"name": "明细", "rows": [["品名"], ["苹果"]]}])");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the designer window be created with no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString layout = QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/layout_empty.json");
    const HostRun r = host({"--lib", probePath(), "init", "销售单", layout, "tables", dir.filePath("tables.json"),
                            "probe-design", "design", "probe-tables"},
                           dir.path(), env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QString("saved %1 (init 1)\n").arg(dir.filePath("layout-1.json")))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("design app vemoprint boxes 模板保存成功！\n"))) << r.out.toStdString();
    // The design command frees the tables, so the listing made after it is empty.
    EXPECT_EQ(tablesOf(r), json::array());

    QFile f(dir.filePath("layout-1.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const json doc = json::parse(f.readAll().toStdString());
    // Only the scene part is compared with the fixture, because the saved item list differs from
    // it.
    EXPECT_EQ(doc["kvoxa_scene"], goldenFor("layout_empty.json", "销售单")["kvoxa_scene"]);
    ASSERT_EQ(doc["kvoxa_item"].size(), 1u);
    EXPECT_EQ(doc["kvoxa_item"][0]["v_itemtype"], 1);
    EXPECT_EQ(doc["kvoxa_item"][0]["v_textCaption"], "文字abc");
}

TEST(Host, ProbeCommandsNeedTheTestBuild)
{
    QTemporaryDir dir;
    // Without --lib the default library has no probes. The host rejects the command with exit code
    // 2 as a usage error.
    const HostRun r = host({"init", "m", "-", "probe-save"}, dir.path());
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("test build")) << r.err.toStdString();
}

TEST(Host, RunsWithoutADisplay)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three variables are removed, so calls that open no window must not need a display.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(name);
    const HostRun r = host({"init", "m", "-", "cell", "a", "0", "0", "x"}, dir.path(), env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

TEST(Host, WindowExportsKeepTheHostLocaleAndReportAMissingDisplay)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C.UTF-8"); // what Qt would switch the host to
    const QString layout = QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/layout_print.json");
    const HostRun printed = host({"init", "m", layout, "locale", "print-pdf", dir.filePath("x.pdf"), "locale"}, dir.path(), env);
    EXPECT_EQ(printed.code, 0) << printed.err.toStdString();
    // "locale C" must print both before and after print-pdf, so the window export leaves the
    // host's locale as it was.
    EXPECT_EQ(printed.out.count("locale C\n"), 2) << printed.out.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("x.pdf")));

    const struct {
        const char *display;
        const char *message;
    } cases[] = {{"127.0.0.1:97", "无法打开显示 127.0.0.1:97"}, {nullptr, "DISPLAY"}};
    for (const auto &c : cases) {
        QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            bare.remove(name);
        if (c.display)
            bare.insert("DISPLAY", c.display);
        const HostRun r = host({"init", "m", "-", "cell", "a", "0", "0", "x", "preview"}, dir.path(), bare);
        EXPECT_EQ(r.code, 1) << r.err.toStdString(); // a message, not an abort
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
}

TEST(Host, EmptyTableNameIsReportedAndStopsTheRun)
{
    QTemporaryDir dir;
    // The tables file uses an empty name, which the library rejects with its error message.
    writeFile(dir.filePath("tables.json"), R"([{"name": "", "rows": [["a"]]}])");
    const HostRun r = host({"init", "m", "-", "tables", dir.filePath("tables.json"), "cell", "a", "0", "0", "x"}, dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("数据表名称不能为空！")) << r.err.toStdString();
}

TEST(Host, BadInvocationsFailWithAMessage)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("bad.json"), "{\"name\": \"a\"}");
    // Usage errors (unknown command, too few arguments, non-numeric indices) exit with 2. Failures
    // to read a file, parse the tables or load the library exit with 1.
    const struct {
        QStringList args;
        int code;
        const char *message;
    } cases[] = {
        {{"frobnicate"}, 2, "unknown command"},
        {{"init", "m"}, 2, "needs 2"},
        {{"cell", "a", "x", "0", "v"}, 2, "whole numbers"},
        {{"init", "m", dir.filePath("absent.json")}, 1, "cannot read"},
        {{"tables", dir.filePath("bad.json")}, 1, "JSON array"},
        {{"--lib", dir.filePath("nolib.so"), "init", "m", "-"}, 1, "cannot load"},
    };
    for (const auto &c : cases) {
        const HostRun r = host(c.args, dir.path());
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
}

} // namespace
