#include "Unit1.h"

#include "qtdialogs.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vemoupgrade"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.1.2"));
    QApplication::setApplicationDisplayName(Tf_update::ApplicationTitle);
    vemo::installQtDialogs();
    Tf_update f_update(QCoreApplication::arguments().mid(1));
    f_update.show();
    return app.exec();
}
