#include "qtdialogs.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(QtDialogs, StandardButtonTextsAreChinese)
{
    vemo::installQtDialogs();
    vemo::installQtDialogs(); // a second call installs nothing twice
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}
