// Slow readers against the service program: connections from 16 addresses
// reading a 5 MiB picture through a 4 KiB window, and download clients that
// never read a 42.5 MB download, while a well-behaved client from another
// address lists a page on a new connection each time.
// Usage: bench_service_crowds [seconds (20)] [readers (1000)] [downloaders (64)]
// Goals: the service's VmHWM under 256 MiB; the other client's p99 under
// 50 ms. Baseline: 2.7-5.4 GB resident and requests unanswered for 25-105 s.

#include "servicesetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <poll.h>

#include <atomic>
#include <cstdio>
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int readers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const int downloaders = argc > 3 ? std::max(0, std::atoi(argv[3])) : 64;
    raiseOpenFileLimit();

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
    const long long before = service.kib("VmRSS");

    const SlowReaders pictures(service.port, readers, 16, "127.0.3.",
                               "GET " + service.picturePath + " HTTP/1.1\r\nHost: x\r\nAuthorization: "
                                   + service.pictureGet + "\r\n\r\n",
                               true);
    const SlowReaders downloads(service.port, downloaders, 4, "127.0.4.",
                                "GET /down/vemoledger.fmy HTTP/1.1\r\nHost: x\r\n\r\n", false);
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the crowd is in

    const QStringList page = {QStringLiteral("s=Wjzblist.getListpage"), QStringLiteral("page=1"),
                              QStringLiteral("perpage=20"), QStringLiteral("fs2z=sr"), QStringLiteral("sdate=2020-01-01"),
                              QStringLiteral("edate=2099-12-31"), QStringLiteral("fjzb=sys"), QStringLiteral("xlike="),
                              QStringLiteral("xkey1="), QStringLiteral("xkey2="), QStringLiteral("xsort=0"),
                              QStringLiteral("token=") + service.token};
    std::vector<double> times;
    int failed = 0;
    long long peak = 0;
    QElapsedTimer run, timer;
    run.start();
    while (run.elapsed() < seconds * 1000LL) {
        KeptConnection c("127.0.0.1", service.port);
        timer.restart();
        if (RunningService::succeeded(service.call(c, page, 10000)))
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        else
            ++failed;
        peak = std::max(peak, service.kib("VmRSS"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double p99 = percentile(times, 0.99);
    const long long hwm = service.kib("VmHWM");
    std::printf("%d picture readers (5 MiB, 4 KiB window) from 16 addresses, %d download clients that never read, "
                "%d s\n",
                readers, downloaders, seconds);
    std::printf("another address: %zu requests, %d failed, p50 %.1f ms, p99 %.1f ms (goal < 50 ms: %.2fx)\n",
                times.size(), failed, percentile(times, 0.5), p99, p99 / 50.0);
    std::printf("service VmRSS %lld KiB before, peak %lld KiB, VmHWM %lld KiB (goal < 262144 KiB: %.2fx; baseline "
                "2.7-5.4 GB); readers made room for others %d times\n",
                before, peak, hwm, double(hwm) / 262144.0, pictures.reconnects());
    return failed == 0 && p99 < 50 && hwm < 262144 ? 0 : 1;
}
