// The yardstick of bench_startup: a bare Qt program that shows one label of
// the login window's size.

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Vemo收支记账软件"));
    label.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    label.resize(800, 470);
    label.show();
    return app.exec();
}
