// How the HTTP server hands requests to its workers: the worker that went
// idle last takes the next one, and requests in flight together each get a
// worker of their own.
#include "httpserver.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using vemo::service::HttpLimits;
using vemo::service::HttpRequest;
using vemo::service::HttpResponse;
using vemo::service::HttpServer;

namespace {

std::string threadName()
{
    std::ostringstream s;
    s << std::this_thread::get_id();
    return s.str();
}

// An in-process server on a free loopback port, running on its own thread.
class RunningServer {
public:
    RunningServer(int workers, HttpServer::Handler handler) : m_server(limits(workers), std::move(handler))
    {
        m_port = m_server.listen("127.0.0.1", 0);
        m_thread = std::thread([this] { m_server.run(); });
    }
    ~RunningServer()
    {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    static HttpLimits limits(int workers)
    {
        HttpLimits l;
        l.workers = workers;
        return l;
    }
    HttpServer m_server;
    int m_port = -1;
    std::thread m_thread;
};

// One GET of `path` on the connection: the reply's body, empty when no
// 200 came within five seconds.
std::string get(vemo::test::KeptConnection &c, const std::string &path = "/x")
{
    int status = 0;
    std::string body;
    return c.exchange("GET", path, {}, {}, status, body, 5000) && status == 200 ? body : std::string();
}

// Requests of "/together" wait in the handler until `expected` of them are
// inside at once, and answer "together" (or "alone" after five seconds):
// workers that took them one after another would never get there. Other
// paths answer the worker's thread at once.
class Together {
public:
    explicit Together(int expected) : m_expected(expected) {}

    HttpResponse operator()(const HttpRequest &request)
    {
        if (request.path != "/together")
            return HttpResponse{200, "text/plain", threadName()};
        std::unique_lock lock(m_mutex);
        ++m_inside;
        m_workers.insert(threadName());
        m_all.notify_all();
        const bool together = m_all.wait_for(lock, std::chrono::seconds(5), [&] { return m_inside >= m_expected; });
        return HttpResponse{200, "text/plain", together ? "together" : "alone"};
    }

    size_t workers()
    {
        std::lock_guard lock(m_mutex);
        return m_workers.size();
    }

private:
    const int m_expected;
    std::mutex m_mutex;
    std::condition_variable m_all;
    int m_inside = 0;
    std::set<std::string> m_workers;
};

// Sends "/together" from `clients` connections of their own at once; the
// replies, in the clients' order.
std::vector<std::string> allAtOnce(int port, int clients)
{
    std::vector<std::string> replies(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            vemo::test::KeptConnection c("127.0.3." + std::to_string(i + 1), port);
            replies[size_t(i)] = get(c, "/together");
        });
    }
    for (std::thread &t : threads)
        t.join();
    return replies;
}

TEST(ServiceWorkers, RequestsInFlightTogetherEachRunOnAWorkerOfTheirOwn)
{
    constexpr int kWorkers = 6;
    Together together(kWorkers);
    RunningServer server(kWorkers, std::ref(together));
    ASSERT_GT(server.port(), 0);
    const std::vector<std::string> replies = allAtOnce(server.port(), kWorkers);
    for (int i = 0; i < kWorkers; ++i)
        EXPECT_EQ(replies[size_t(i)], "together") << "client " << i;
    EXPECT_EQ(together.workers(), size_t(kWorkers));
}

TEST(ServiceWorkers, ALoneClientsRequestsAllGoToTheWorkerThatWentIdleLast)
{
    constexpr int kWorkers = 8;
    Together together(kWorkers);
    RunningServer server(kWorkers, std::ref(together));
    ASSERT_GT(server.port(), 0);
    // Every worker has answered once, so all of them are idle.
    for (const std::string &reply : allAtOnce(server.port(), kWorkers))
        ASSERT_EQ(reply, "together");

    // One kept connection, and a new connection for every other request.
    vemo::test::KeptConnection kept("127.0.0.1", server.port());
    std::set<std::string> workers;
    for (int i = 0; i < 40; ++i) {
        vemo::test::KeptConnection fresh("127.0.0.1", server.port());
        const std::string worker = get(i % 2 ? fresh : kept);
        ASSERT_FALSE(worker.empty()) << "request " << i;
        workers.insert(worker);
    }
    // Taken in turn, eight workers would each have had five.
    EXPECT_EQ(workers.size(), 1u);
}

TEST(ServiceWorkers, MoreRequestsThanWorkersWaitAndAreAllAnswered)
{
    constexpr int kClients = 12;
    RunningServer server(3, [](const HttpRequest &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return HttpResponse{200, "text/plain", "done"};
    });
    ASSERT_GT(server.port(), 0);
    std::string replies[kClients];
    std::thread clients[kClients];
    for (int i = 0; i < kClients; ++i) {
        clients[i] = std::thread([&, i] {
            vemo::test::KeptConnection c("127.0.4." + std::to_string(i + 1), server.port());
            for (int n = 0; n < 3; ++n)
                replies[i] += get(c);
        });
    }
    for (std::thread &t : clients)
        t.join();
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ(replies[i], "donedonedone") << "client " << i;
}

} // namespace
