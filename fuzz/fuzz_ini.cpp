// The settings file reader: the input is the file's text.
#include "inifile.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {
QString path;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The process id in the name keeps parallel fuzz workers off each other's file; the atexit
    // handler removes it when the process ends.
    path = QDir::tempPath() + QStringLiteral("/vemo-fuzz-ini-%1.ini").arg(::getpid());
    std::atexit([] { QFile::remove(path); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        // The inner scope closes the file, flushing the input, before IniFile reads it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    vemo::IniFile ini(path);
    // The empty section name is read as well as "login" and "sys".
    for (const QString &section : {QStringLiteral("login"), QStringLiteral("sys"), QString()}) {
        for (const QString &key : ini.keys(section)) {
            ini.readString(section, key);
            ini.readInteger(section, key, 0);
            ini.readFloat(section, key, 0);
            ini.readBool(section, key, false);
        }
    }
    // A rewrite keeps every other line; reading it back gives the value.
    if (!ini.writeString(QStringLiteral("login"), QStringLiteral("u"), QStringLiteral("值=1")))
        std::abort();
    // A fresh IniFile reads the file back from disk, so this checks the written value, which holds
    // both "=" and non-ASCII text.
    if (vemo::IniFile(path).readString(QStringLiteral("login"), QStringLiteral("u")) != QStringLiteral("值=1"))
        std::abort();
    return 0;
}
