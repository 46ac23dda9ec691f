#pragma once

// The page state of list queries kept between requests: for one query
// (user, book, side, filter and order, told by a key text) the ids of its
// rows in list order and the sum its reply shows, as the book stood at one
// write number (book_writes). Shared by every worker of a service; bounded
// in bytes, the least recently used query going first.

#include <cstddef>
#include <iterator>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vemo::service {

class ListCache {
public:
    struct Rows {
        std::vector<std::int64_t> ids; // in list order
        std::int64_t sum = 0;
    };

    static constexpr std::size_t kDefaultMaxBytes = std::size_t(32) << 20;

    explicit ListCache(std::size_t maxBytes = kDefaultMaxBytes) : m_maxBytes(maxBytes) {}

    // The rows kept for the query of `book` at write number `generation`;
    // null when none are. What was kept at another number is dropped.
    std::shared_ptr<const Rows> find(const std::string &book, const std::string &query, std::int64_t generation);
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

    const std::size_t m_maxBytes;
    mutable std::mutex m_mutex;
    Order m_order;
    std::map<std::pair<std::string, std::string>, Order::iterator> m_index;
    std::size_t m_bytes = 0;
};

} // namespace vemo::service
