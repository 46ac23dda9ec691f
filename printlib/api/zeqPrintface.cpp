#include "zeqPrintface.h"

#include "layoutDocument.h"
#include "pubUnit.h"

#include "DesignMain.h"
#include "modalrun.h"
#include "qtdialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <dlfcn.h>

#include <clocale>
#include <string>

namespace {

// The application object the library made itself, when the host had none.
// It is never deleted: at process exit Qt's own globals are already gone and
// its destructor would crash; the process takes it along.
struct OwnApplication {
    int argc = 1;
    char name[10] = "vemoprint";
    char *argv[2] = {name, nullptr};
    QApplication *app = nullptr;
};

OwnApplication &ownApplication()
{
    static OwnApplication own;
    return own;
}

// Whether an X display of that name accepts a connection. Qt's platform
// plugin ends the process when it cannot connect; asked first, the library
// reports it instead.
bool xDisplayOpens(const QByteArray &display)
{
    void *xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return false;
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool ok = false;
    if (connect && hasError && disconnect) {
        void *c = connect(display.constData(), nullptr);
        ok = c && hasError(c) == 0;
        if (c)
            disconnect(c);
    }
    dlclose(xcb);
    return ok;
}

bool dialogsInstalled = false;

// The boxes of a platform that shows no window.
vemo::UnattendedDialogs &unattendedDialogs()
{
    static vemo::UnattendedDialogs boxes;
    return boxes;
}

bool showsNoWindow()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

} // namespace

TzeqPrint::TzeqPrint(const QString &AModuleName, const QString &jstr)
{
    printLib().moduleName = AModuleName;
    printLib().layoutText = jstr;
}

TzeqPrint::~TzeqPrint()
{
    ClearGridRecs();
}

void TzeqPrint::AddGrid(const QString &AName, int ARowCount, int AColCount)
{
    if (AName.isEmpty())
        throw vemoprint::Error("数据表名称不能为空！");
    AddGridRec(AName, ARowCount, AColCount);
}

void TzeqPrint::SetGridCells(const QString &AGridName, int ACol, int ARow, const QString &AValue)
{
    if (TStringGrid *grid = FindTable(AGridName))
        grid->SetCells(ACol, ARow, AValue);
}

PrintLibState &printLib()
{
    // The registry is made first so that it outlives the state at unload,
    // when the state's interface object empties it.
    GridRecs();
    static PrintLibState state;
    return state;
}

void LibSetInit(const QString &moduleName, const QString &layoutText, VemoPrintSaveCallback callback,
                void *context)
{
    PrintLibState &s = printLib();
    s.callback = callback;
    s.context = context;
    if (!s.iface) {
        s.iface = std::make_unique<TzeqPrint>(moduleName, layoutText);
    } else {
        s.moduleName = moduleName;
        s.layoutText = layoutText;
    }
}

TzeqPrint &LibInterface()
{
    PrintLibState &s = printLib();
    if (!s.iface)
        s.iface = std::make_unique<TzeqPrint>(s.moduleName, s.layoutText);
    return *s.iface;
}

bool CallSaveCallback(const QByteArray &utf8)
{
    const PrintLibState &s = printLib();
    if (!s.callback)
        return false;
    // A private copy: the host sees NUL-terminated bytes that stay put for
    // the call, whatever the caller does with its own array.
    const QByteArray text(utf8.constData(), utf8.size());
    s.callback(s.context, text.constData());
    return true;
}

bool SaveLayout(const TprintScene &scene, const QString &moduleName, const QString &layoutName,
                const LayoutMetrics &metrics)
{
    return CallSaveCallback(WriteLayoutDocument(scene, moduleName, layoutName, metrics));
}

void EnsureApplication()
{
    if (QCoreApplication *existing = QCoreApplication::instance()) {
        if (!qobject_cast<QApplication *>(existing))
            throw vemoprint::Error("打印窗口需要 QApplication：宿主程序的 Qt 应用对象不支持窗口");
    } else {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        const QByteArray display = qgetenv("DISPLAY");
        if (platform.isEmpty()) {
            if (!display.isEmpty()) {
                if (!xDisplayOpens(display))
                    throw vemoprint::Error("无法打开显示 " + display.toStdString() + "，打印窗口不能显示");
            } else if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
                throw vemoprint::Error("没有可用的显示（DISPLAY 未设置），打印窗口不能显示");
            }
        }
        // Qt sets the process locale from the environment; the host keeps
        // its own.
        const std::string hostLocale = std::setlocale(LC_ALL, nullptr);
        OwnApplication &own = ownApplication();
        own.app = new QApplication(own.argc, own.argv);
        std::setlocale(LC_ALL, hostLocale.c_str());
    }
    if (!dialogsInstalled) {
        vemo::installQtDialogs();
        // Where no window can be shown a box would wait for a click that
        // cannot come: its text goes to standard error instead.
        if (showsNoWindow())
            vemo::setDialogs(&unattendedDialogs());
        dialogsInstalled = true;
    }
}

void TzeqPrint::ShowDesign()
{
    EnsureApplication();
    const PrintLibState &s = printLib();
    TFrmDesignMain design(s.moduleName, s.layoutText);
    design.SetSaveHandler([](const QByteArray &document) { return CallSaveCallback(document); });
    vemo::runModal(&design);
}

void TzeqPrint::ShowPreview()
{
    EnsureApplication();
    const PrintLibState &s = printLib();
    TFrmDesignMain design(s.moduleName, s.layoutText);
    design.DoPreview();
}

void TzeqPrint::ShowPrint(bool ShowDialog)
{
    EnsureApplication();
    const PrintLibState &s = printLib();
    const vemo::UnattendedDialogs &unattended = unattendedDialogs();
    const int messagesBefore = unattended.messageCount();
    {
        TFrmDesignMain design(s.moduleName, s.layoutText);
        try {
            design.DoPrint(true, ShowDialog);
        } catch (const vemoprint::Error &) {
            throw;
        } catch (const std::exception &e) {
            throw vemoprint::Error(e.what());
        }
    }
    // Nobody saw the job's message: the host is told.
    if (&vemo::dialogs() == &unattended && unattended.messageCount() > messagesBefore)
        throw vemoprint::Error("打印作业报告了错误：" + unattended.lastMessage().toStdString());
}

void LibRelease()
{
    PrintLibState &s = printLib();
    s.iface.reset();
    ClearGridRecs();
    s.moduleName.clear();
    s.layoutText.clear();
    s.callback = nullptr;
    s.context = nullptr;
}
