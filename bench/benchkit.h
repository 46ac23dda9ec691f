#pragma once

// Small helpers the benchmarks share.

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The value below which the share p (0 to 1) of the samples lie.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Starts the service program on a free port over the data folder, with
// further options; its base address ("http://127.0.0.1:PORT"), or empty
// when it did not come up.
inline QString startService(QProcess &service, const QString &binary, const QString &dataDir,
                            const QStringList &options = {})
{
    service.start(binary, QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataDir}
                              + options);
    QString out;
    static const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
    QRegularExpressionMatch m;
    while (!(m = listening.match(out)).hasMatch() && service.waitForReadyRead(10000))
        out += QString::fromUtf8(service.readAllStandardOutput());
    return m.hasMatch() ? m.captured(1) : QString();
}

// The same, its port; ends the benchmark when it did not come up.
inline int startServiceOrExit(QProcess &service, const QString &binary, const QString &dataDir,
                              const QStringList &options = {})
{
    const QString base = startService(service, binary, dataDir, options);
    if (base.isEmpty()) {
        std::fprintf(stderr, "bench: vemoservice did not start\n");
        std::exit(1);
    }
    return base.section(u':', -1).toInt();
}

// Room for as many connections as the hard limit allows.
inline void raiseOpenFileLimit()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}
