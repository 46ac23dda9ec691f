// How the HTTP server hands requests to its workers: the worker that went
// idle last takes the next one, requests in flight together each get a
// worker of their own, and the client addresses take the workers and the
// hash threads in turn.
#include "database.h"
#include "httpservertest.h"
#include "loopback.h"
#include "turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using vemo::service::FairPool;
using vemo::service::FairTurns;
using vemo::service::HttpLimits;
using vemo::service::HttpRequest;
using vemo::service::HttpResponse;
using vemo::service::HttpServer;
using vemo::service::OwnWait;
using vemo::service::WorkerContext;
using vemo::service::WriterQueue;
using vemo::test::RunningServer;

namespace {

std::string threadName()
{
    std::ostringstream s;
    s << std::this_thread::get_id();
    return s.str();
}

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

// The keys of the items in the order they are taken, each done before the
// next is taken (one worker), with `held` turns of the key "crowd" held
// meanwhile.
std::string takenInTurn(const std::string &queued, int held)
{
    FairTurns<char> turns;
    for (int i = 0; i < held; ++i) {
        turns.push("crowd", '-');
        turns.take();
    }
    for (char key : queued)
        turns.push(key == 'C' ? "crowd" : key == 'L' ? "lone" : "other", key);
    std::string order;
    while (const std::optional<char> key = turns.take()) {
        order += *key;
        turns.done(*key == 'C' ? "crowd" : *key == 'L' ? "lone" : "other");
    }
    return order;
}

TEST(ServiceTurns, KeysTakeTheirTurnsByTheTurnsTheyHoldThenByTheLongestWait)
{
    struct Case {
        const char *queued;
        int crowdHeld;
        const char *order;
    };
    const Case cases[] = {
        {"CCCCLL", 0, "CLCLCC"}, // the first come first, then in turn
        {"CCCCLL", 1, "LLCCCC"}, // a key holding a turn waits for one holding none
        {"CCLLOO", 0, "CLOCLO"}, // three keys in the order they came
        {"LLLC", 0, "LCLL"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(takenInTurn(c.queued, c.crowdHeld), c.order) << c.queued << " with " << c.crowdHeld << " held";
}

TEST(ServiceTurns, AKeyNotAllowedIsPassedOverAndKeepsItsItems)
{
    FairTurns<int> turns;
    turns.push("a", 1);
    turns.push("b", 2);
    turns.push("a", 3);
    const auto notA = [](const std::string &key, int) { return key != "a"; };
    EXPECT_EQ(turns.take(notA), 2);
    EXPECT_EQ(turns.take(notA), std::nullopt);
    EXPECT_FALSE(turns.empty());
    EXPECT_EQ(turns.held("b"), 1);
    EXPECT_EQ(turns.take(), 1);
    EXPECT_EQ(turns.take(), 3);
    EXPECT_TRUE(turns.empty());
    EXPECT_EQ(turns.held("a"), 2);
}

TEST(ServiceTurns, TheItemAKeyQueuedLastIsTakenBackWithoutATurn)
{
    FairTurns<int> turns;
    turns.push("a", 1);
    turns.push("a", 2);
    turns.push("b", 3);
    EXPECT_EQ(turns.takeLast("a"), 2);
    EXPECT_EQ(turns.held("a"), 0);
    EXPECT_EQ(turns.takeLast("c"), std::nullopt);
    EXPECT_EQ(turns.take(), 1);
    EXPECT_EQ(turns.take(), 3);
    EXPECT_EQ(turns.takeLast("a"), std::nullopt);
    EXPECT_TRUE(turns.empty());
}

// A worker's context of its own: records its own waits.
class RecordedWaits : public WorkerContext {
public:
    explicit RecordedWaits(std::string client) : WorkerContext(std::move(client)) { }
    void waitBegins() override
    {
        std::lock_guard lock(m_mutex);
        ++m_begun;
        m_change.notify_all();
    }
    void waitEnds() override
    {
        std::lock_guard lock(m_mutex);
        ++m_ended;
    }
    // True once a wait has begun, within five seconds.
    bool begun()
    {
        std::unique_lock lock(m_mutex);
        return m_change.wait_for(lock, std::chrono::seconds(5), [&] { return m_begun > 0; });
    }
    std::pair<int, int> counts()
    {
        std::lock_guard lock(m_mutex);
        return {m_begun, m_ended};
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_change;
    int m_begun = 0, m_ended = 0;
};

TEST(ServiceTurns, WaitingForTheWritersTurnIsAWaitOfTheRequestsOwn)
{
    WriterQueue writers;
    RecordedWaits free("10.0.0.1"), busy("10.0.0.2");
    std::thread([&] {
        const WorkerContext::Serving serving(free);
        writers.enter();
        writers.leave();
    }).join();
    EXPECT_EQ(free.counts(), std::make_pair(0, 0)) << "nothing to wait for";

    writers.enter();
    std::thread waiter([&] {
        const WorkerContext::Serving serving(busy);
        writers.enter();
        writers.leave();
    });
    EXPECT_TRUE(busy.begun());
    writers.leave();
    waiter.join();
    EXPECT_EQ(busy.counts(), std::make_pair(1, 1));
}

TEST(ServiceTurns, HashThreadsTakeTheAddressesInTurnAndTheirCallersWaitForTheirOwn)
{
    FairPool hashes(1);
    std::mutex mutex;
    std::condition_variable change;
    bool running = false, released = false;
    std::string order;
    // The one thread is busy with the crowd's first job.
    RecordedWaits first("crowd");
    std::thread holder([&] {
        const WorkerContext::Serving serving(first);
        hashes.run("crowd", [&] {
            std::unique_lock lock(mutex);
            running = true;
            change.notify_all();
            change.wait(lock, [&] { return released; });
        });
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(change.wait_for(lock, std::chrono::seconds(5), [&] { return running; }));
    }
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<RecordedWaits>> contexts;
    // Each waits in line before the next comes.
    for (const char *key : {"crowd", "crowd", "lone", "crowd", "lone"}) {
        contexts.push_back(std::make_unique<RecordedWaits>(key));
        RecordedWaits *context = contexts.back().get();
        threads.emplace_back([&, context] {
            const WorkerContext::Serving serving(*context);
            hashes.run(vemo::service::servedClient(), [&] {
                std::lock_guard lock(mutex);
                order += context->client() == "lone" ? 'L' : 'C';
            });
        });
        ASSERT_TRUE(context->begun());
    }
    {
        std::lock_guard lock(mutex);
        released = true;
        change.notify_all();
    }
    holder.join();
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(order, "LCLCC");
    for (const auto &context : contexts)
        EXPECT_EQ(context->counts(), std::make_pair(1, 1));
}

TEST(ServiceTurns, AHashThreadsExceptionReachesItsCaller)
{
    FairPool hashes(1);
    EXPECT_THROW(hashes.run("a", [] { throw std::runtime_error("hash failed"); }), std::runtime_error);
    int ran = 0;
    hashes.run("a", [&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

// Sends one GET of `path` from the address on a connection of its own, kept
// in `fds` with the bytes it sent in `sent`.
void sendFrom(const std::string &address, int port, const std::string &path, vemo::test::Sockets &fds,
              std::vector<size_t> &sent)
{
    const int fd = vemo::test::connectFrom(address.c_str(), port);
    ASSERT_GE(fd, 0);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    fds.fds.push_back(fd);
    sent.push_back(request.size());
}

// True when a whole 200 reply arrives on the connection within five seconds.
bool answered(int fd)
{
    std::string in;
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    while (in.find("\r\n\r\ndone") == std::string::npos && poll(&p, 1, 5000) > 0) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        in.append(buffer, size_t(n));
    }
    return in.rfind("HTTP/1.1 200", 0) == 0 && in.find("\r\n\r\ndone") != std::string::npos;
}

// Requests of "/hold" stay at their worker until released, one by one,
// counted while they are there; those of "/hold/own" hold an own wait
// meanwhile. The other paths answer at once and are recorded in the order
// the workers took them.
class Holding {
public:
    HttpResponse operator()(const HttpRequest &request)
    {
        if (request.path.rfind("/hold", 0) != 0) {
            std::lock_guard lock(m_mutex);
            m_taken += request.path + " ";
            return HttpResponse{200, "text/plain", "done"};
        }
        std::optional<OwnWait> wait;
        if (request.path == "/hold/own")
            wait.emplace();
        std::unique_lock lock(m_mutex);
        ++m_holding;
        m_change.notify_all();
        m_change.wait_for(lock, std::chrono::seconds(10), [&] { return m_released > 0; });
        --m_released;
        --m_holding;
        return HttpResponse{200, "text/plain", "done"};
    }

    // True once `n` requests are held, within five seconds.
    bool holding(int n)
    {
        std::unique_lock lock(m_mutex);
        return m_change.wait_for(lock, std::chrono::seconds(5), [&] { return m_holding == n; });
    }
    int holding()
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }
    void release(int n)
    {
        std::lock_guard lock(m_mutex);
        m_released += n;
        m_change.notify_all();
    }
    std::string taken()
    {
        std::lock_guard lock(m_mutex);
        return m_taken;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_change;
    int m_holding = 0, m_released = 0;
    std::string m_taken;
};

TEST(ServiceWorkers, ACrowdAddressAndALoneAddressTakeAHeldWorkerInTurn)
{
    Holding holding;
    RunningServer server(1, std::ref(holding));
    ASSERT_GT(server.port(), 0);
    vemo::test::Sockets crowd, lone;
    std::vector<size_t> crowdSent, loneSent;
    sendFrom("127.0.5.1", server.port(), "/hold", crowd, crowdSent);
    ASSERT_TRUE(holding.holding(1));
    for (int i = 0; i < 4; ++i)
        sendFrom("127.0.5.1", server.port(), "/crowd", crowd, crowdSent);
    ASSERT_TRUE(vemo::test::serviceReadAll(server.port(), crowd.fds, crowdSent));
    for (int i = 0; i < 2; ++i)
        sendFrom("127.0.5.2", server.port(), "/lone", lone, loneSent);
    ASSERT_TRUE(vemo::test::serviceReadAll(server.port(), lone.fds, loneSent));

    holding.release(1);
    for (int fd : crowd.fds)
        EXPECT_TRUE(answered(fd));
    for (int fd : lone.fds)
        EXPECT_TRUE(answered(fd));
    // Come first, the crowd's would all have gone first.
    EXPECT_EQ(holding.taken(), "/lone /crowd /lone /crowd /crowd /crowd ");
}

TEST(ServiceWorkers, AnAddressWaitingForItsOwnHoldsItsShareOfTheWorkersAndAnotherIsServed)
{
    constexpr int kWorkers = 4; // an address's share while it waits: 2
    Holding holding;
    RunningServer server(kWorkers, std::ref(holding));
    ASSERT_GT(server.port(), 0);
    vemo::test::Sockets crowd;
    std::vector<size_t> sent;
    sendFrom("127.0.5.3", server.port(), "/hold/own", crowd, sent);
    ASSERT_TRUE(holding.holding(1));
    for (int i = 0; i < kWorkers - 1; ++i)
        sendFrom("127.0.5.3", server.port(), "/hold/own", crowd, sent);
    ASSERT_TRUE(vemo::test::serviceReadAll(server.port(), crowd.fds, sent));
    ASSERT_TRUE(holding.holding(2));

    vemo::test::KeptConnection other("127.0.5.4", server.port());
    EXPECT_EQ(get(other), "done") << "no worker was left for another address";
    EXPECT_EQ(holding.holding(), 2);

    holding.release(kWorkers);
    for (int fd : crowd.fds)
        EXPECT_TRUE(answered(fd));
}

} // namespace
