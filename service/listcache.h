#pragma once

// The page state of list queries kept between requests: for one query
// (user, book, side, filter and order, told by a key text) the ids of its
// rows in list order and the sum its reply shows, as the book stood at one
// write number (book_writes). Shared by every worker of a service; bounded
// in bytes, the least recently used query going first.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace vemo::service {

// Ids in the order they were added, held compactly: each the difference
// from the one before, zigzag and varint coded (one to three bytes for the
// ids of a book in date order), every 64th from zero, so that a stretch is
// read from the nearest such mark.
class CompactIds {
public:
    void push(std::int64_t id);
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Up to `count` ids from position `first` on.
    std::vector<std::int64_t> slice(std::size_t first, std::size_t count) const;
    // The bytes held, what was taken for growth included.
    std::size_t bytes() const { return m_bytes.capacity() + m_marks.capacity() * sizeof(std::size_t); }
    // The bytes it will hold once the next push has room, when that push
    // would grow it; else bytes().
    std::size_t bytesAfterNextPush() const;
    void shrinkToFit();

private:
    static constexpr std::size_t kMarkEvery = 64;
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::size_t> m_marks; // where ids 0, 64, 128 ... begin in m_bytes
    std::size_t m_count = 0;
    std::int64_t m_last = 0;
};

class ListCache {
public:
    struct Rows {
        CompactIds ids; // in list order
        std::int64_t sum = 0;
    };

    static constexpr std::size_t kDefaultMaxBytes = std::size_t(32) << 20;

    explicit ListCache(std::size_t maxBytes = kDefaultMaxBytes) : m_maxBytes(maxBytes) {}

    // The rows kept for the query of `book` at write number `generation`;
    // null when none are. What was kept at another number is dropped.
    std::shared_ptr<const Rows> find(const std::string &book, const std::string &query, std::int64_t generation);
    // The rows kept for the query, else those that `scan` yields, then
    // kept. While one request scans for a query at a write number, the
    // others asking for it wait and share its rows (or its failure).
    std::shared_ptr<const Rows> findOrScan(const std::string &book, const std::string &query, std::int64_t generation,
                                           const std::function<std::shared_ptr<const Rows>()> &scan);
    // Keeps the rows; drops whatever the book kept at other write numbers,
    // and the least recently used queries while over the bound. Rows larger
    // than the bound are not kept.
    void store(const std::string &book, const std::string &query, std::int64_t generation,
               std::shared_ptr<const Rows> rows);

    std::size_t bytes() const;
    std::size_t maxBytes() const { return m_maxBytes; }

private:
    struct Entry {
        std::string book, query;
        std::int64_t generation;
        std::shared_ptr<const Rows> rows;
        std::size_t bytes;
    };
    using Order = std::list<Entry>; // most recently used first

    static std::size_t bytesOf(const std::string &book, const std::string &query, const Rows &rows);
    void dropLocked(Order::iterator it);
    std::shared_ptr<const Rows> findLocked(const std::string &book, const std::string &query, std::int64_t generation);

    const std::size_t m_maxBytes;
    mutable std::mutex m_mutex;
    Order m_order;
    std::map<std::pair<std::string, std::string>, Order::iterator> m_index;
    std::size_t m_bytes = 0;
    // The scans under way, by book, query and write number.
    std::map<std::tuple<std::string, std::string, std::int64_t>, std::shared_future<std::shared_ptr<const Rows>>>
        m_scans;
};

} // namespace vemo::service
