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

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

// One kept HTTP/1.1 connection to the service on 127.0.0.1, from `source`,
// made again when the service ended it.
class KeptConnection {
public:
    KeptConnection(std::string source, int port) : m_source(std::move(source)), m_port(port) {}
    ~KeptConnection() { reset(); }
    KeptConnection(const KeptConnection &) = delete;
    KeptConnection &operator=(const KeptConnection &) = delete;

    // One request; false without a whole reply within `timeoutMs`.
    bool exchange(const std::string &method, const std::string &path, const std::string &body,
                  const std::string &headers, int &status, std::string &reply, int timeoutMs = 30000)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool fresh = m_fd < 0;
            if (fresh && (m_fd = vemo::test::connectFrom(m_source.c_str(), m_port)) < 0)
                return false;
            std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
            if (!body.empty() || method == "POST" || method == "PUT")
                request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
            request += "\r\n" + body;
            if (sendAll(request) && readReply(status, reply, timeoutMs))
                return true;
            reset();
            if (fresh)
                return false; // a new connection that failed is not tried again
        }
        return false;
    }

    void reset()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        m_in.clear();
    }

private:
    bool sendAll(const std::string &data)
    {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    bool fill(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        m_in.append(buffer, size_t(n));
        return true;
    }

    bool readReply(int &status, std::string &reply, int timeoutMs)
    {
        size_t headEnd;
        while ((headEnd = m_in.find("\r\n\r\n")) == std::string::npos)
            if (!fill(timeoutMs))
                return false;
        const std::string head = m_in.substr(0, headEnd);
        if (head.rfind("HTTP/1.1 ", 0) != 0)
            return false;
        status = std::atoi(head.c_str() + 9);
        size_t length = 0;
        const size_t at = head.find("Content-Length: ");
        if (at != std::string::npos)
            length = size_t(std::stoull(head.substr(at + 16)));
        while (m_in.size() < headEnd + 4 + length)
            if (!fill(timeoutMs))
                return false;
        reply = m_in.substr(headEnd + 4, length);
        m_in.erase(0, headEnd + 4 + length);
        if (head.find("Connection: close") != std::string::npos)
            reset();
        return true;
    }

    std::string m_source;
    int m_port;
    int m_fd = -1;
    std::string m_in;
};
