/*
 * Appends timestamped lines to per-day text files under one folder. The day's file is chosen from
 * the shared clock at each call, and each write is held under one lock.
 */
#include "xLogger.h"

#include "clock.h"

#include <QDir>
#include <QFile>

TxLogger::TxLogger(const QString &folder)
    : FDir(folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'))
{
}

TxLogger::~TxLogger() = default;

QString TxLogger::dayFileName() const
{
    return FDir + vemo::clock().now().toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".txt");
}

void TxLogger::Log(const QString &message, const QString &tag)
{
    std::lock_guard<std::mutex> guard(FLock);
    const QDateTime now = vemo::clock().now();
    // The path and the timestamp come from one reading of the clock, so a line written at midnight
    // lands in the file of the date it carries.
    const QString path = FDir + now.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".txt");
    const QString line = tag + QStringLiteral("[%1] %2\n")
                                   .arg(now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), message);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(line.toUtf8());
}
