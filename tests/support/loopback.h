#pragma once

// Raw TCP connections to a service on 127.0.0.1 from any loopback source
// address (all of 127/8 is loopback on Linux), a kept HTTP/1.1 connection
// over one, and what the service has read of them, for tests and
// benchmarks of connection handling.

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vemo::test {

// A connection to `port` on 127.0.0.1 from the source address; -1 when it
// cannot be made.
inline int connectFrom(const char *source, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
                    || connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The client's end of a connection as /proc/net/tcp names it ("0500007F:9C40").
inline std::string socketName(int fd)
{
    sockaddr_in me{};
    socklen_t size = sizeof me;
    getsockname(fd, reinterpret_cast<sockaddr *>(&me), &size);
    char text[24];
    std::snprintf(text, sizeof text, "%08X:%04X", unsigned(me.sin_addr.s_addr), unsigned(ntohs(me.sin_port)));
    return text;
}

// Bytes that have reached the service's end of its connections on `port`
// and that it has not read yet, by socketName() of the client's end.
inline std::map<std::string, size_t> unreadByService(int port)
{
    std::map<std::string, size_t> unread;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", unsigned(port));
    std::getline(table, line); // the titles
    while (std::getline(table, line)) {
        char local[64], remote[64];
        unsigned state = 0, sendQueue = 0, receiveQueue = 0;
        if (std::sscanf(line.c_str(), "%*d: %63s %63s %x %x:%x", local, remote, &state, &sendQueue, &receiveQueue) == 5
            && state == 1 && std::string(local).ends_with(suffix))
            unread[remote] = receiveQueue;
    }
    return unread;
}

// Of the `sent` bytes a connection sent, those its other end has received.
inline size_t receivedByPeer(int fd, size_t sent)
{
    int queued = 0;
    ioctl(fd, SIOCOUTQ, &queued);
    return sent - size_t(queued);
}

// True once the service on `port` has read every byte sent on the
// connections, `sent[i]` on fds[i], within `ms`.
inline bool serviceReadAll(int port, const std::vector<int> &fds, const std::vector<size_t> &sent, int ms = 10000)
{
    for (int waited = 0; waited <= ms; waited += 10) {
        bool all = true;
        for (size_t i = 0; i < fds.size() && all; ++i)
            all = receivedByPeer(fds[i], sent[i]) == sent[i];
        const std::map<std::string, size_t> unread = unreadByService(port);
        for (size_t i = 0; i < fds.size() && all; ++i) {
            const auto it = unread.find(socketName(fds[i]));
            all = it != unread.end() && it->second == 0;
        }
        if (all)
            return true;
        usleep(10000);
    }
    return false;
}

// Connections closed when the holder goes.
struct Sockets {
    std::vector<int> fds;
    Sockets() = default;
    ~Sockets()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    Sockets(const Sockets &) = delete;
    Sockets &operator=(const Sockets &) = delete;
};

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

} // namespace vemo::test
