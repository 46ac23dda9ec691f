// libvemoprint.so as a host sees it: loaded by file name, exports resolved by
// name, and driven through vemoprint-host.

#include "vemoprint.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>

namespace {

QString binDir() { return QCoreApplication::applicationDirPath(); }
QString libPath() { return binDir() + "/libvemoprint.so"; }
QString hostPath() { return binDir() + "/vemoprint-host"; }

class Library : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        handle = dlopen(QFile::encodeName(libPath()).constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        setInit = reinterpret_cast<VemoSetInitFn>(dlsym(handle, "SetInit"));
        addGrid = reinterpret_cast<VemoAddGridFn>(dlsym(handle, "AddGrid"));
        setGridCells = reinterpret_cast<VemoSetGridCellsFn>(dlsym(handle, "SetGridCells"));
    }
    void SetUp() override
    {
        ASSERT_NE(setInit, nullptr);
        ASSERT_NE(addGrid, nullptr);
        ASSERT_NE(setGridCells, nullptr);
    }

    static inline void *handle = nullptr;
    static inline VemoSetInitFn setInit = nullptr;
    static inline VemoAddGridFn addGrid = nullptr;
    static inline VemoSetGridCellsFn setGridCells = nullptr;
};

TEST_F(Library, OnlyTheThreeExportsAreVisible)
{
    for (const char *name : {"ShowDesign", "ShowPreview", "ShowPrint", "LibSetInit", "FindTable"})
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;

    const QString nm = QStandardPaths::findExecutable("nm");
    if (nm.isEmpty())
        GTEST_SKIP() << "nm is not installed";
    QProcess p;
    p.start(nm, {"-D", "--defined-only", libPath()});
    ASSERT_TRUE(p.waitForFinished());
    QSet<QString> functions;
    for (const QString &line : QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() == 3 && (f[1] == "T" || f[1] == "W" || f[1] == "i"))
            functions.insert(f[2]);
    }
    EXPECT_EQ(functions, (QSet<QString>{"SetInit", "AddGrid", "SetGridCells"}));
}

TEST_F(Library, EmptyTableNameReachesTheHostAsItsException)
{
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
    EXPECT_THROW(addGrid(u"", 1, 1), std::exception);
}

TEST_F(Library, NullAndOutOfRangeArgumentsAreHarmless)
{
    setInit(nullptr, nullptr, nullptr, nullptr);
    setInit(u"销售单", u"{}", nullptr, nullptr);
    addGrid(u"t", -5, INT_MAX);
    addGrid(u"t", INT_MIN, 0);
    setGridCells(nullptr, 0, 0, nullptr);
    setGridCells(u"t", INT_MAX, INT_MIN, u"x");
    setGridCells(u"t", 0, 0, nullptr);
    setGridCells(u"没有", 0, 0, u"x");
    SUCCEED();
}

// --- the host program -----------------------------------------------------------

struct HostRun {
    int code;
    QString out, err;
};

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

TEST(Host, DrivesTheExportsFromFiles)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("tables.json"), R"([
        {"name": "明细", "rows": [["品名", "数量"], ["苹果", "3"], ["梨", 4]]},
        {"name": "明细", "rowCount": 100000, "colCount": 2, "rows": [["品名"]]},
        {"name": "汇总", "rowCount": 0, "colCount": 0}
    ])");
    const QString layout = QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/layout_grid.json");
    const HostRun r = host({"init", "销售单", layout, "tables", dir.filePath("tables.json"), "cell", "明细", "1", "1", "5",
                        "cell", "没有", "0", "0", "x", "init", "采购单", "-"},
                       dir.path());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

TEST(Host, RunsWithoutADisplay)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(name);
    const HostRun r = host({"init", "m", "-", "cell", "a", "0", "0", "x"}, dir.path(), env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

TEST(Host, EmptyTableNameIsReportedAndStopsTheRun)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("tables.json"), R"([{"name": "", "rows": [["a"]]}])");
    const HostRun r = host({"init", "m", "-", "tables", dir.filePath("tables.json"), "cell", "a", "0", "0", "x"}, dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("数据表名称不能为空！")) << r.err.toStdString();
}

TEST(Host, BadInvocationsFailWithAMessage)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("bad.json"), "{\"name\": \"a\"}");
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
