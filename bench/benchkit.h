#pragma once

// Small helpers the benchmarks share.

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

// The value below which the share p (0 to 1) of the samples lie.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Starts the service program on a free port over the data folder; its base
// address ("http://127.0.0.1:PORT"), or empty when it did not come up.
inline QString startService(QProcess &service, const QString &binary, const QString &dataDir)
{
    service.start(binary, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataDir});
    QString out;
    static const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
    QRegularExpressionMatch m;
    while (!(m = listening.match(out)).hasMatch() && service.waitForReadyRead(10000))
        out += QString::fromUtf8(service.readAllStandardOutput());
    return m.hasMatch() ? m.captured(1) : QString();
}
