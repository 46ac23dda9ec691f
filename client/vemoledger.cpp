// The client's program body.

#include "AppUniqueInstance.h"
#include "u_data.h"
#include "ledgerpages.h"
#include "qtdialogs.h"
#include "u_login.h"
#include "u_main.h"
#include "u_pop.h"

#include <QApplication>

int main(int argc, char **argv)
{
    SetProgramDateFormats();
    QApplication app(argc, argv);
    SetApplicationTitle();
    vemo::installQtDialogs();

    // A second copy ends here, before any window and without its loop.
    if (!EnsureSingleInstance())
        return 0;

    CreateDataModule();
    InstallBusyWindow();
    RegisterLedgerPages();

    // The main window exists before login but shows only after it; its
    // controls are built then.
    TF_main mainWindow(nullptr, TF_main::Contents::AtFirstShow);
    if (!ShowLoginDialog())
        return 0;
    mainWindow.show();
    return app.exec();
}
