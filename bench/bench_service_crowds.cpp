// Crowds against the service program, each while a well-behaved client
// from another address lists a page on a new connection every 20 ms:
// 1. slow readers: connections from 16 addresses reading a 5 MiB picture
//    through a 4 KiB window, and download clients that never read a
//    42.5 MB download;
// 2. stalled uploads: connections from 16 addresses that each declare a
//    5 MiB picture, send 1 MiB of it and stall.
// Usage: bench_service_crowds [--short] [seconds a crowd (20)] [readers (1000)]
//        [downloaders (64)] [uploads (1000)]
// Goals: the service's VmHWM under 256 MiB; the other client's p99 under
// 50 ms with none failed; what the service reads of the uploads within the
// stated ceiling, 64 MiB plus 16 KiB for each of its 1000 connections.
// Baseline: 2.7-5.4 GB resident and requests unanswered for 25-105 s; 152
// MiB read of the uploads.

#include "servicesetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

using vemo::service::Json;

namespace {

// Connections that each send one request and then read it 4 KiB at a time
// every 100 ms (or never), connecting again when the service ends them.
class SlowReaders {
public:
    SlowReaders(int port, int count, int addresses, const std::string &prefix, std::string request, bool read)
        : m_port(port), m_request(std::move(request)), m_read(read)
    {
        for (int i = 0; i < count; ++i)
            m_members.push_back({prefix + std::to_string(1 + i % addresses), -1});
        m_thread = std::thread([this] { run(); });
    }
    ~SlowReaders()
    {
        m_stop = true;
        m_thread.join();
        for (const Member &m : m_members)
            if (m.fd >= 0)
                close(m.fd);
    }
    int reconnects() const { return m_reconnects; }

private:
    struct Member {
        std::string address;
        int fd;
    };

    bool open(Member &m)
    {
        m.fd = socket(AF_INET, SOCK_STREAM, 0);
        const int window = 4096;
        setsockopt(m.fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        close(m.fd);
        m.fd = vemo::test::connectFrom(m.address.c_str(), m_port);
        if (m.fd < 0)
            return false;
        setsockopt(m.fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        return send(m.fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) == ssize_t(m_request.size());
    }

    void run()
    {
        char buffer[4096];
        while (!m_stop) {
            for (Member &m : m_members) {
                if (m.fd < 0) {
                    if (!open(m) && m.fd >= 0) {
                        close(m.fd);
                        m.fd = -1;
                    }
                    continue;
                }
                if (!m_read)
                    continue;
                const ssize_t n = recv(m.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    close(m.fd);
                    m.fd = -1;
                    ++m_reconnects;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    int m_port;
    std::string m_request;
    bool m_read;
    std::vector<Member> m_members;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reconnects{0};
    std::thread m_thread;
};

// Connections that each declare an upload of `declared` bytes, send
// `sent` of it and stall, connecting again when the service ends them; a
// hundredth of them connect every 100 ms, so that they come in over ten
// seconds, and so are cut and come again, not all at once. Records the
// most the service had read of them at once.
class StalledUploads {
public:
    StalledUploads(int port, int count, int addresses, size_t declared, size_t sent)
        : m_port(port),
          m_head("PUT /pic/stalled HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n"),
          m_body(sent, 'u')
    {
        for (int i = 0; i < count; ++i)
            m_members.push_back({"127.0.5." + std::to_string(1 + i % addresses), -1, 0});
        m_thread = std::thread([this] { run(); });
    }
    ~StalledUploads()
    {
        m_stop = true;
        m_thread.join();
        for (const Member &m : m_members)
            if (m.fd >= 0)
                close(m.fd);
    }
    size_t mostRead() const { return m_mostRead; }
    int reconnects() const { return m_reconnects; }

private:
    struct Member {
        std::string address;
        int fd;
        size_t sent;
    };

    // What the service has read: what reached its end of each connection,
    // less what waits there unread (taken in that order, never overstated).
    size_t readByService() const
    {
        std::vector<size_t> arrived;
        for (const Member &m : m_members)
            arrived.push_back(m.fd < 0 ? 0 : vemo::test::receivedByPeer(m.fd, m.sent));
        const std::map<std::string, size_t> unread = vemo::test::unreadByService(m_port);
        size_t total = 0;
        for (size_t i = 0; i < m_members.size(); ++i) {
            if (m_members[i].fd < 0)
                continue;
            const auto it = unread.find(vemo::test::socketName(m_members[i].fd));
            if (it != unread.end())
                total += arrived[i] - std::min(arrived[i], it->second);
        }
        return total;
    }

    void run()
    {
        const size_t whole = m_head.size() + m_body.size();
        const std::string request = m_head + m_body;
        char buffer[4096];
        while (!m_stop) {
            size_t connects = std::max<size_t>(1, m_members.size() / 100);
            for (Member &m : m_members) {
                if (m.fd >= 0) {
                    const ssize_t n = recv(m.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                        close(m.fd);
                        m.fd = -1;
                        ++m_reconnects;
                    }
                }
                if (m.fd < 0 && connects > 0) {
                    --connects;
                    m.fd = vemo::test::connectFrom(m.address.c_str(), m_port);
                    m.sent = 0;
                }
                while (m.fd >= 0 && m.sent < whole) {
                    const ssize_t n = send(m.fd, request.data() + m.sent, whole - m.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n <= 0)
                        break;
                    m.sent += size_t(n);
                }
            }
            m_mostRead = std::max<size_t>(m_mostRead, readByService());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    int m_port;
    std::string m_head, m_body;
    std::vector<Member> m_members;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_mostRead{0};
    std::atomic<int> m_reconnects{0};
    std::thread m_thread;
};

// The client from another address: a list page on a new connection every
// 20 ms for `seconds`.
struct Probe {
    std::vector<double> times;
    int failed = 0;
    long long peakKiB = 0; // the service's VmRSS

    Probe(const RunningService &service, int seconds)
    {
        const QStringList page = service.listPageLines();
        QElapsedTimer run, timer;
        run.start();
        while (run.elapsed() < seconds * 1000LL) {
            KeptConnection c("127.0.0.1", service.port);
            timer.restart();
            if (RunningService::succeeded(service.call(c, page, 10000)))
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
            else
                ++failed;
            peakKiB = std::max(peakKiB, service.kib("VmRSS"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void check(Goals &goals, const char *crowd) const
    {
        std::printf("another address beside %s: %zu requests, %d failed, p50 %.1f ms; service VmRSS peak %lld KiB\n",
                    crowd, times.size(), failed, percentile(times, 0.5), peakKiB);
        goals.atMost((std::string("another address's p99 beside ") + crowd).c_str(), percentile(times, 0.99), 50, "ms");
        goals.require((std::string("every request of another address answered beside ") + crowd).c_str(),
                      failed == 0 && !times.empty());
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool isShort = benchShort(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : isShort ? 5 : 20;
    const int readers = argc > 2 ? std::max(1, std::atoi(argv[2])) : isShort ? 200 : 1000;
    const int downloaders = argc > 3 ? std::max(0, std::atoi(argv[3])) : isShort ? 16 : 64;
    const int uploads = argc > 4 ? std::max(1, std::atoi(argv[4])) : isShort ? 200 : 1000;
    raiseOpenFileLimit();
    Goals goals;

    QTemporaryDir downloadDir;
    const QString download = downloadDir.filePath(QStringLiteral("vemoledger.fmy"));
    {
        QFile f(download);
        if (!f.open(QIODevice::WriteOnly))
            RunningService::fail("cannot write the download");
        QByteArray block(1 << 20, 'd');
        for (int i = 0; i < 42; ++i)
            f.write(block);
        f.write(block.left(512 * 1024));
    }
    RunningService service(2000, {QStringLiteral("--download-file"), download});
    service.storePicture(5 << 20);
    std::printf("service VmRSS before the crowds: %lld KiB\n", service.kib("VmRSS"));

    {
        const SlowReaders pictures(service.port, readers, 16, "127.0.3.",
                                   "GET " + service.picturePath
                                       + " HTTP/1.1\r\nHost: x\r\nAuthorization: " + service.pictureGet + "\r\n\r\n",
                                   true);
        const SlowReaders downloads(service.port, downloaders, 4, "127.0.4.",
                                    "GET /down/vemoledger.fmy HTTP/1.1\r\nHost: x\r\n\r\n", false);
        std::this_thread::sleep_for(std::chrono::seconds(2)); // the crowd is in
        const Probe probe(service, seconds);
        std::printf("%d picture readers (5 MiB, 4 KiB window) from 16 addresses, %d download clients that never "
                    "read, %d s; readers made room for others %d times\n",
                    readers, downloaders, seconds, pictures.reconnects());
        probe.check(goals, "slow readers");
    }

    {
        const StalledUploads stalled(service.port, uploads, 16, vemo::service::Service::kMaxPictureBytes, 1 << 20);
        std::this_thread::sleep_for(std::chrono::seconds(11)); // the crowd is in
        const Probe probe(service, seconds);
        std::printf("%d uploads from 16 addresses declaring 5 MiB, sending 1 MiB and stalling, %d s; made again %d "
                    "times\n",
                    uploads, seconds, stalled.reconnects());
        probe.check(goals, "stalled uploads");
        const double ceilingMiB = 64 + 1000 * 16 / 1024.0;
        goals.atMost("most read of the stalled uploads at once", double(stalled.mostRead()) / (1 << 20), ceilingMiB,
                     "MiB");
        goals.require("the stalled uploads took the service to its ceiling", stalled.mostRead() >= (64u << 20));
    }

    goals.atMost("service VmHWM", double(service.kib("VmHWM")) / 1024, 256, "MiB");
    return goals.exitCode();
}
