#include "updatewindow.h"

#include "dialogs.h"
#include "qtdialogs.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The command line holds download addresses only (the client passes one
    // from the service's reply): Qt does not see it, so no argument is ever
    // taken as one of Qt's own options.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vemoupgrade"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.1.2"));
    vemo::setApplicationTitle(Tf_update::ApplicationTitle);
    vemo::installQtDialogs();
    Tf_update f_update(arguments);
    f_update.show();
    return app.exec();
}
