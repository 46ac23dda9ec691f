#pragma once

// The memory that queries hold while they build their results (groups,
// ids, reply text), counted against a share per request and a budget of
// the whole service. A query that would pass its share is refused before
// it holds more; one that finds the budget taken waits for what others
// give back, the oldest query that holds any going first (it may pass the
// budget by up to one share, so that one always moves on), and is
// refused as busy when nothing comes back in time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace vemo::service {

class QueryBudget {
public:
    static constexpr std::size_t kDefaultTotalBytes = std::size_t(32) << 20;
    static constexpr std::chrono::milliseconds kMaxWait{60000};

    QueryBudget(std::size_t totalBytes, std::size_t shareBytes) : m_total(totalBytes), m_share(shareBytes) { }

    std::size_t shareBytes() const { return m_share; }
    std::size_t heldBytes() const;

    // What one request holds; everything is given back when it goes.
    class Lease {
    public:
        explicit Lease(QueryBudget &budget);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        // Counts `bytes` more. Throws ApiError: past the share (the result
        // is too large), or busy when the budget stays taken.
        void charge(std::size_t bytes);
        void release(std::size_t bytes);
        std::size_t held() const { return m_held; }
        std::size_t share() const { return m_budget.m_share; }

    private:
        QueryBudget &m_budget;
        std::uint64_t m_ticket;
        std::size_t m_held = 0;
    };

private:
    friend class Lease;

    const std::size_t m_total;
    const std::size_t m_share;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::size_t m_held = 0;
    std::uint64_t m_nextTicket = 0;
    std::set<std::uint64_t> m_leases; // tickets of the leases that hold or want bytes, oldest first
};

// Text that grows in steps counted against a lease, so that what it
// holds in memory never passes what was counted, and never past `limit`
// bytes: a text that would is refused as too large before it grows.
class CountedText {
public:
    CountedText(QueryBudget::Lease &lease, std::size_t limit) : m_lease(lease), m_limit(limit) { }
    ~CountedText();
    CountedText(const CountedText &) = delete;
    CountedText &operator=(const CountedText &) = delete;

    // Room for `more` bytes, counted before it is taken. Throws as
    // Lease::charge does.
    void reserveMore(std::size_t more);
    // Puts `head` before the text, in the room kept for it when it fits.
    void prepend(std::string_view head);
    void append(std::string_view text);
    std::string &text() { return m_text; }
    // The text, no longer counted here (the caller counts what follows).
    std::string take();

private:
    QueryBudget::Lease &m_lease;
    const std::size_t m_limit;
    std::string m_text;
    std::size_t m_counted = 0;
};

// The refusal of a query whose result would pass its share.
[[noreturn]] void refuseTooLarge();

} // namespace vemo::service
