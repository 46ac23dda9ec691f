// The client's program body.

#include "AppUniqueInstance.h"
#include "u_data.h"
#include "qtdialogs.h"

#include <QApplication>

int main(int argc, char **argv)
{
    SetProgramDateFormats();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vemo收支记账软件"));
    vemo::installQtDialogs();

    // A second copy ends here, before any window and without its loop.
    if (!EnsureSingleInstance())
        return 0;

    CreateDataModule();

    // Main window and login dialog follow here: create TF_main (not shown),
    // then ShowLoginDialog(); on true run app.exec(), on false return 0.
    // Until they exist, start-up ends after the data module.
    return 0;
}
