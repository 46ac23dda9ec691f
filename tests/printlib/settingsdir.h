#pragma once

// Runs a test step with the current directory a fresh folder that holds
// "wql_set.ini" with a given text, and gives the file's text afterwards.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

template <typename F>
QByteArray inSettingsDir(const QByteArray &ini, F f)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("wql_set.ini")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    f();
    QDir::setCurrent(old);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}
