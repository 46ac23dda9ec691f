#include "listcache.h"

namespace vemo::service {

std::size_t ListCache::bytesOf(const std::string &book, const std::string &query, const Rows &rows)
{
    // The ids, both keys twice (list and index) and a fixed share for the nodes.
    return rows.ids.size() * sizeof(std::int64_t) + 2 * (book.size() + query.size()) + 256;
}

void ListCache::dropLocked(Order::iterator it)
{
    m_bytes -= it->bytes;
    m_index.erase({it->book, it->query});
    m_order.erase(it);
}

std::shared_ptr<const ListCache::Rows> ListCache::find(const std::string &book, const std::string &query,
                                                       std::int64_t generation)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_index.find({book, query});
    if (found == m_index.end())
        return nullptr;
    const Order::iterator it = found->second;
    if (it->generation != generation) {
        dropLocked(it);
        return nullptr;
    }
    m_order.splice(m_order.begin(), m_order, it);
    return it->rows;
}

void ListCache::store(const std::string &book, const std::string &query, std::int64_t generation,
                      std::shared_ptr<const Rows> rows)
{
    const std::size_t bytes = bytesOf(book, query, *rows);
    std::lock_guard lock(m_mutex);
    // The book's queries of other write numbers, and this query's own.
    for (auto it = m_index.lower_bound({book, std::string()}); it != m_index.end() && it->first.first == book;) {
        const Order::iterator entry = (it++)->second;
        if (entry->generation != generation || entry->query == query)
            dropLocked(entry);
    }
    if (bytes > m_maxBytes)
        return;
    while (m_bytes + bytes > m_maxBytes)
        dropLocked(std::prev(m_order.end()));
    m_order.push_front(Entry{book, query, generation, std::move(rows), bytes});
    m_index[{book, query}] = m_order.begin();
    m_bytes += bytes;
}

std::size_t ListCache::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

} // namespace vemo::service
