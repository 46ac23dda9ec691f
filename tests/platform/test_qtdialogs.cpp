#include "qtdialogs.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

TEST(QtDialogs, StandardButtonTextsAreChinese)
{
    vemo::installQtDialogs();
    vemo::installQtDialogs(); // a second call installs nothing twice
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

// A box given no caption carries the program's title, one given a caption
// carries that.
TEST(QtDialogs, BoxWithoutCaptionCarriesTheApplicationTitle)
{
    vemo::setApplicationTitle(QStringLiteral("Vemo收支记账软件"));
    for (const QString &given : {QString(), QStringLiteral("提示")}) {
        QString caption;
        QTimer::singleShot(0, [&caption] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                caption = box->windowTitle();
                box->close();
            }
        });
        vemo::QtUserDialogs().message(nullptr, QStringLiteral("设置成功，重新打开后生效！"), given);
        EXPECT_EQ(caption, given.isEmpty() ? QStringLiteral("Vemo收支记账软件") : given);
    }
    vemo::setApplicationTitle(QString());
}
