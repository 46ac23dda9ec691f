#include <QApplication>

#include <gtest/gtest.h>

// GoogleTest main with a QApplication, so that tests may create widgets,
// run event loops and use QPainter with fonts.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
