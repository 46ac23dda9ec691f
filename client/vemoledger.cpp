// The client's program body.

#include "AppUniqueInstance.h"
#include "u_data.h"
#include "ledgerpages.h"
#include "qtdialogs.h"
#include "u_login.h"
#include "u_main.h"
#include "u_pop.h"

#include <QApplication>

#include <memory>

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

    // The main window is made once the login window's first frame is on
    // the screen (or at the latest after login) and shows after login; its
    // controls are built then.
    std::unique_ptr<TF_main> mainWindow;
    auto makeMainWindow = [&mainWindow] {
        if (!mainWindow)
            mainWindow = std::make_unique<TF_main>(nullptr, TF_main::Contents::AtFirstShow);
    };
    if (!ShowLoginDialog(makeMainWindow))
        return 0;
    makeMainWindow();
    mainWindow->show();
    return app.exec();
}
