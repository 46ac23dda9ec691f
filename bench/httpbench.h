#pragma once

// What the benchmarks that talk to the service program over HTTP share: a
// kept connection from a chosen loopback address, signed API bodies, the
// service's resident memory.

#include "clock.h"
#include "httpclient.h"
#include "loopback.h"
#include "signing.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <fstream>
#include <string>

// An API request's body: the lines with "t" and "sign" added.
inline std::string apiBody(QStringList lines)
{
    lines << QStringLiteral("t=") + QString::number(vemo::requestSecondsOf(QDateTime::currentDateTime()));
    lines << QStringLiteral("sign=") + vemo::signDigest(lines);
    return vemo::formEncode(lines).toStdString();
}

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); -1 when unknown.
inline long long procStatusKiB(long long pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(key.size()));
    return -1;
}

using vemo::test::KeptConnection;
