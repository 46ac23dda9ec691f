#include "zeqPrintface.h"

#include "layoutDocument.h"
#include "pubUnit.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace {

// The application object the library made itself, when the host had none.
// It is never deleted: at process exit Qt's own globals are already gone and
// its destructor would crash; the process takes it along.
struct OwnApplication {
    int argc = 1;
    char name[10] = "vemoprint";
    char platformOption[10] = "-platform";
    char offscreen[10] = "offscreen";
    char *argv[4] = {name, nullptr, nullptr, nullptr};
    QGuiApplication *app = nullptr;
};

OwnApplication &ownApplication()
{
    static OwnApplication own;
    return own;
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
    if (QCoreApplication::instance())
        return;
    OwnApplication &own = ownApplication();
    // With no display to connect to and no platform chosen, Qt would abort
    // the host; the library then runs without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        own.argv[1] = own.platformOption;
        own.argv[2] = own.offscreen;
        own.argc = 3;
    }
    own.app = new QGuiApplication(own.argc, own.argv);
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
