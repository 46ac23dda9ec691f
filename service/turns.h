#pragma once

// Turns shared between client addresses: the workers and the hash threads
// serve the addresses in turn, so that a crowd from a few addresses shares
// them among itself and another address is served next.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace vemo::service {

// What waits for a turn, queued by key (a client address). The next turn
// goes to the key holding the fewest turns now, among equals the one served
// longest ago, and a key never served before those served, in the order
// they came. Within a key, first come, first served.
template <typename T>
class FairTurns {
public:
    void push(const std::string &key, T item)
    {
        auto [it, fresh] = m_lines.try_emplace(key);
        Line &line = it->second;
        if (fresh)
            line.arrival = ++m_arrivals;
        if (line.waiting.empty())
            m_order.insert(orderOf(it));
        line.waiting.push_back(std::move(item));
    }

    bool empty() const { return m_order.empty(); }

    // The next item among the keys that mayTake(key, turns held) allows;
    // its key then holds one more turn, until done(key).
    template <typename Allow>
    std::optional<T> take(Allow &&mayTake)
    {
        for (auto o = m_order.begin(); o != m_order.end(); ++o) {
            const auto it = m_lines.find(std::get<3>(*o));
            Line &line = it->second;
            if (!mayTake(it->first, line.held))
                continue;
            m_order.erase(o);
            T item = std::move(line.waiting.front());
            line.waiting.pop_front();
            ++line.held;
            line.served = ++m_clock;
            if (!line.waiting.empty())
                m_order.insert(orderOf(it));
            return item;
        }
        return std::nullopt;
    }
    std::optional<T> take()
    {
        return take([](const std::string &, int) { return true; });
    }

    // The item of the key queued last, taken back without a turn.
    std::optional<T> takeLast(const std::string &key)
    {
        const auto it = m_lines.find(key);
        if (it == m_lines.end() || it->second.waiting.empty())
            return std::nullopt;
        Line &line = it->second;
        m_order.erase(orderOf(it));
        T item = std::move(line.waiting.back());
        line.waiting.pop_back();
        if (!line.waiting.empty())
            m_order.insert(orderOf(it));
        else if (line.held <= 0)
            m_lines.erase(it);
        return item;
    }

    // A turn of the key has ended.
    void done(const std::string &key)
    {
        const auto it = m_lines.find(key);
        if (it == m_lines.end())
            return;
        Line &line = it->second;
        if (!line.waiting.empty())
            m_order.erase(orderOf(it));
        --line.held;
        if (!line.waiting.empty())
            m_order.insert(orderOf(it));
        else if (line.held <= 0)
            m_lines.erase(it);
    }

    // Turns the key holds now.
    int held(const std::string &key) const
    {
        const auto it = m_lines.find(key);
        return it == m_lines.end() ? 0 : it->second.held;
    }

private:
    struct Line {
        std::deque<T> waiting;
        int held = 0;
        std::uint64_t served = 0;  // when it last took a turn; 0: never
        std::uint64_t arrival = 0; // when the line began
    };
    using Lines = std::map<std::string, Line>;
    using Order = std::tuple<int, std::uint64_t, std::uint64_t, std::string>;

    static Order orderOf(typename Lines::const_iterator it)
    {
        return {it->second.held, it->second.served, it->second.arrival, it->first};
    }

    Lines m_lines;           // keys that wait or hold turns
    std::set<Order> m_order; // keys that wait, the next to serve first
    std::uint64_t m_clock = 0;
    std::uint64_t m_arrivals = 0;
};

// The calling worker's present request, for the server that runs it: its
// client address, and the waits its handler marks (OwnWait).
class WorkerContext {
public:
    explicit WorkerContext(std::string client) : m_client(std::move(client)) { }
    virtual ~WorkerContext() = default;
    const std::string &client() const { return m_client; }
    virtual void waitBegins() = 0;
    virtual void waitEnds() = 0;

    // The context of the calling thread; null off the workers.
    static WorkerContext *current();
    // Sets it for the life of the object.
    class Serving {
    public:
        explicit Serving(WorkerContext &context);
        ~Serving();
        Serving(const Serving &) = delete;
        Serving &operator=(const Serving &) = delete;
    };

private:
    std::string m_client;
};

// The client address of the request the calling thread serves; empty off
// the workers.
std::string servedClient();

// Marks, while it lives, that the calling worker's request waits for
// something of its own (its password hash, the writer's turn), so that its
// address is given no more than its share of the workers meanwhile.
class OwnWait {
public:
    OwnWait();
    ~OwnWait();
    OwnWait(const OwnWait &) = delete;
    OwnWait &operator=(const OwnWait &) = delete;

private:
    WorkerContext *m_context;
};

// Threads of their own that run jobs, taken by the keys in turn
// (FairTurns), below the priority of the other threads of the process: a
// thread with other work takes a core from them at once, and they have the
// cores no other thread wants.
class FairPool {
public:
    explicit FairPool(int threads);
    ~FairPool();
    FairPool(const FairPool &) = delete;
    FairPool &operator=(const FairPool &) = delete;

    // Runs `work` on one of the threads in the key's turn and returns when
    // it is done, with its exception if it threw; the calling worker waits
    // for its own meanwhile (OwnWait).
    void run(const std::string &key, const std::function<void()> &work);

private:
    struct Job {
        Job(const std::function<void()> &work, std::string key) : work(&work), key(std::move(key)) { }
        const std::function<void()> *work;
        std::string key;
        bool done = false;
        std::exception_ptr error;
        std::condition_variable finished;
    };
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    FairTurns<Job *> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace vemo::service
