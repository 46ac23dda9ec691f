#pragma once

// The interface object behind the exports and the library-wide values that
// SetInit stores.

#include "vemoprint.h"

#include <QByteArray>
#include <QString>

#include <memory>

class TprintScene;
struct LayoutMetrics;

class TzeqPrint {
public:
    // Create: stores the module name and the layout text.
    TzeqPrint(const QString &AModuleName, const QString &jstr);
    // Destroy: frees every registered table.
    ~TzeqPrint();

    TzeqPrint(const TzeqPrint &) = delete;
    TzeqPrint &operator=(const TzeqPrint &) = delete;

    // Throws vemoprint::Error for an empty name; no table is added then.
    void AddGrid(const QString &AName, int ARowCount, int AColCount);
    void SetGridCells(const QString &AGridName, int ACol, int ARow, const QString &AValue);
    // The designer over the layout of the last SetInit, modal; its saves go
    // to the save callback and the tables are freed when it closes. Throws
    // vemoprint::Error when no window can be made.
    void ShowDesign();
    // A hidden designer window over the layout of the last SetInit runs its
    // preview or print; the tables are freed when it closes. Throw
    // vemoprint::Error when no window can be made or the job fails.
    void ShowPreview();
    void ShowPrint(bool ShowDialog);
};

// One set per loaded library.
struct PrintLibState {
    std::unique_ptr<TzeqPrint> iface; // none until the first SetInit
    QString moduleName;
    QString layoutText;
    VemoPrintSaveCallback callback = nullptr;
    void *context = nullptr;
};

PrintLibState &printLib();

// What the SetInit export does once the texts are copied.
void LibSetInit(const QString &moduleName, const QString &layoutText, VemoPrintSaveCallback callback,
                void *context);
// The interface object, created with empty texts when no SetInit came yet.
TzeqPrint &LibInterface();

// Hands a document to the host's save callback as NUL-terminated UTF-8 that
// lives for the call. False when no callback is set.
bool CallSaveCallback(const QByteArray &utf8);

// The designer's save: writes the scene's layout document and hands it to
// the save callback. A picture that cannot become JPEG throws
// LayoutDocumentError before the callback is called.
bool SaveLayout(const TprintScene &scene, const QString &moduleName, const QString &layoutName,
                const LayoutMetrics &metrics);

// Before a window: creates the library's own QApplication when the process
// has none (the host's locale is put back afterwards) and installs the
// library's message boxes. Throws vemoprint::Error, never aborts, when no
// display can be opened or the host's application object cannot show
// widgets.
void EnsureApplication();

// Releases the interface object, the registry and the texts.
void LibRelease();
