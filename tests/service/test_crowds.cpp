// Clients that never read and crowds that trickle hold neither the
// service's memory nor its room for another address.
#include "ledgertest.h"
#include "loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace vemo::test;

namespace {

// The memory ceiling the README states for the whole service.
constexpr long long kCeilingKiB = 256 * 1024;

long long residentKiB(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

bool sendText(int fd, const std::string &text)
{
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// True once the service's reply has begun to arrive (read without taking it).
bool replyBegun(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    char byte;
    return poll(&p, 1, ms) > 0 && recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

// True once the service has ended the connection; `replied` tells whether
// it sent anything first (a refusal), which is dropped.
bool ended(int fd, bool &replied)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            replied = true;
            continue;
        }
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

Json listPage(const LedgerService &ls)
{
    return ls.call(ls.admin, QStringLiteral("Wjzblist.getListpage"),
                   {QStringLiteral("page=1"), QStringLiteral("perpage=20"), QStringLiteral("fs2z=sr"),
                    QStringLiteral("sdate=2000-01-01"), QStringLiteral("edate=2099-12-31"), QStringLiteral("fjzb=sys"),
                    QStringLiteral("xlike="), QStringLiteral("xkey1="), QStringLiteral("xkey2="),
                    QStringLiteral("xsort=0")});
}

TEST(ServiceCrowds, ClientsThatNeverReadTheDownloadHoldNoMemoryAndOthersAreAnswered)
{
    QTemporaryDir dir;
    const QString download = dir.filePath(QStringLiteral("vemoledger.fmy"));
    {
        QFile f(download);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, 'v');
        for (int i = 0; i < 32; ++i) {
            block[0] = char(i);
            ASSERT_EQ(f.write(block), block.size());
        }
    }
    LedgerService ls({QStringLiteral("--download-file"), download});
    ASSERT_TRUE(ls.ok()) << ls.service.lastOutput().toStdString();
    const long long before = residentKiB(ls.service.pid());
    ASSERT_GT(before, 0);

    // 40 clients over four addresses ask for 32 MiB each and read nothing.
    Sockets readers;
    for (int i = 0; i < 40; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 4);
        readers.fds.push_back(connectFrom(from.c_str(), ls.service.port()));
        ASSERT_GE(readers.fds.back(), 0);
        ASSERT_TRUE(sendText(readers.fds.back(), "GET /down/vemoledger.fmy HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    for (int fd : readers.fds)
        ASSERT_TRUE(replyBegun(fd, 10000));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(succeeded(listPage(ls)));
    }
    const long long during = residentKiB(ls.service.pid());
    EXPECT_LT(during, kCeilingKiB) << "before: " << before << " KiB";
    // Far less than one whole file more than before.
    EXPECT_LT(during - before, 32 * 1024) << "before: " << before << " KiB";
}

// Connections over 16 addresses, more than the server holds, each sending
// one byte and then one every 300 ms, reconnecting when cut.
class Crowd {
public:
    Crowd(int port, int perAddress) : m_port(port)
    {
        for (int a = 0; a < 16; ++a)
            for (int i = 0; i < perAddress; ++i)
                m_members.push_back({"127.0.1." + std::to_string(10 + a), -1, {}});
        m_thread = std::thread([this] { run(); });
    }
    ~Crowd()
    {
        m_stop = true;
        m_thread.join();
        for (const Member &m : m_members)
            if (m.fd >= 0)
                close(m.fd);
    }
    // Connections cut without a reply (not making room for another) after
    // their request's 10 s deadline had nearly passed.
    int cutLate() const { return m_cutLate; }

private:
    struct Member {
        std::string address;
        int fd;
        std::chrono::steady_clock::time_point started;
        bool replied = false;
    };

    void run()
    {
        using namespace std::chrono;
        while (!m_stop) {
            for (Member &m : m_members) {
                if (m.fd >= 0 && ended(m.fd, m.replied)) {
                    if (!m.replied && steady_clock::now() - m.started >= seconds(9))
                        ++m_cutLate;
                    m.replied = false;
                    close(m.fd);
                    m.fd = -1;
                }
                if (m.fd < 0) {
                    m.fd = connectFrom(m.address.c_str(), m_port);
                    m.started = steady_clock::now();
                    if (m.fd >= 0 && !sendText(m.fd, "P")) {
                        close(m.fd);
                        m.fd = -1;
                    }
                } else {
                    sendText(m.fd, "O");
                }
            }
            for (int waited = 0; waited < 300 && !m_stop; waited += 10)
                std::this_thread::sleep_for(milliseconds(10));
        }
    }

    int m_port;
    std::vector<Member> m_members;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_cutLate{0};
    std::thread m_thread;
};

TEST(ServiceCrowds, ACrowdTricklingFromSixteenAddressesLeavesRoomForAnotherAddress)
{
    LedgerService ls({QStringLiteral("--max-connections"), QStringLiteral("64")});
    ASSERT_TRUE(ls.ok()) << ls.service.lastOutput().toStdString();
    const Crowd crowd(ls.service.port(), 6);
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the server is full of the crowd
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(succeeded(listPage(ls)));
    }
    // None of it outlived the request deadline.
    EXPECT_EQ(crowd.cutLate(), 0);
}

} // namespace
