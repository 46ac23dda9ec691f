// Slow or stalled clients hold a connection, never the service.
#include "servicetest.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vemo::test;

namespace {

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendText(int fd, const std::string &text)
{
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// True once the service has ended the connection (end of stream or reset).
bool endedByPeer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// A login over its own connection, given up after `limitSeconds` (the
// service is expected to answer long before).
Json loginGivingUpAfter(const ServiceProcess &service, long limitSeconds)
{
    const QByteArray body = encodeForm(signFields(loginFields(QStringLiteral("boss01"), QStringLiteral("secret-pass"))));
    const QByteArray url = service.apiUrl().toUtf8();
    std::string reply;
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limitSeconds);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    return Json::parse(reply, nullptr, false);
}

// Clients that each send a piece of their request every interval, on
// their own thread, until stopped.
class Tricklers {
public:
    Tricklers(int port, int count, const std::string &head, std::chrono::milliseconds interval)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(port);
            EXPECT_GE(fd, 0);
            if (fd >= 0 && sendText(fd, head))
                m_fds.push_back(fd);
        }
        m_thread = std::thread([this, interval] {
            while (!m_stop) {
                for (int fd : m_fds)
                    sendText(fd, "X-Slow: 1\r\n");
                for (int waited = 0; waited < interval.count() && !m_stop; waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~Tricklers()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            close(fd);
    }
    const std::vector<int> &fds() const { return m_fds; }

private:
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(ServiceSlowClients, LoginIsAnsweredWhileFiftySlowClientsAreConnected)
{
    ServiceProcess service;
    ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
    ASSERT_TRUE(service.createAdmin(QStringLiteral("boss01"), QStringLiteral("secret-pass")));
    const Tricklers slow(service.port(), 50, "POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\n", std::chrono::seconds(2));
    ASSERT_EQ(slow.fds().size(), 50u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(succeeded(loginGivingUpAfter(service, 30)));
    }
}

TEST(ServiceSlowClients, RequestNotCompleteWithinTheDeadlineEndsTheConnection)
{
    ServiceProcess service({QStringLiteral("--request-timeout"), QStringLiteral("2")});
    ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
    // Headers that never end, and a body that never arrives in full, both
    // trickled well inside any per-read time-out.
    const Tricklers heads(service.port(), 2, "POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\n", std::chrono::milliseconds(300));
    const int bodyFd = connectTo(service.port());
    ASSERT_GE(bodyFd, 0);
    ASSERT_TRUE(sendText(bodyFd, "POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000\r\n\r\n"));
    std::vector<int> open = heads.fds();
    open.push_back(bodyFd);
    bool allEnded = false;
    for (int tick = 0; tick < 300 && !allEnded; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sendText(bodyFd, "a");
        allEnded = true;
        for (int fd : open)
            allEnded = endedByPeer(fd) && allEnded;
    }
    close(bodyFd);
    EXPECT_TRUE(allEnded) << "a trickling client still holds its connection after 30 s";
}

TEST(ServiceSlowClients, ARequestTrickledBelowTheMinimumRateIsCutBeforeItsDeadline)
{
    ServiceProcess service; // a request has 10 s
    ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
    // A request that began first, and so meets its deadline first, goes on
    // at a fair rate; one trickled at a byte every 300 ms (well inside any
    // per-read time-out) is cut while the first is still open.
    const int quick = connectTo(service.port());
    ASSERT_GE(quick, 0);
    ASSERT_TRUE(sendText(quick, "POST /down/none HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int slow = connectTo(service.port());
    ASSERT_GE(slow, 0);
    bool cut = false;
    for (int tick = 0; tick < 40 && !cut; ++tick) {
        sendText(slow, "G");
        sendText(quick, std::string(800, 'a'));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cut = endedByPeer(slow);
    }
    EXPECT_TRUE(cut);
    EXPECT_FALSE(endedByPeer(quick));
    close(slow);
    close(quick);
}

} // namespace
