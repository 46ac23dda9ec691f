/*
 * Keeps the ids of a query's rows compactly and serves any stretch of them, and holds such row
 * sets in a cache bounded in bytes. CompactIds reserves its own growth with the same rule
 * bytesAfterNextPush predicts, so a caller can check the cost of a push before making it.
 * ListCache links a recency list with an index by book and query; a lookup at another write number
 * drops the entry, and findOrScan lists each scan under way so that concurrent askers wait on it
 * rather than scanning again. Every change to the list, index or byte count happens under m_mutex.
 */
#include "listcache.h"

#include "turns.h"

#include <algorithm>

namespace vemo::service {

namespace {

// A 64-bit value at seven bits a byte takes at most ten bytes.
constexpr std::size_t kMaxVarintBytes = 10;

// What std::vector grows to for one more element.
std::size_t grownCapacity(std::size_t capacity, std::size_t needed)
{
    // Doubles, or starts at 64, but never gives less than needed: capacity 0 needing 10 gives 64,
    // capacity 64 needing 74 gives 128.
    return std::max(needed, capacity ? 2 * capacity : std::size_t(64));
}

} // namespace

void CompactIds::push(std::int64_t id)
{
    std::uint64_t delta;
    // Ids 0, 64, 128 and so on are stored whole and their byte offsets recorded, so slice can
    // start decoding at a mark without reading from the front.
    if (m_count % kMarkEvery == 0) {
        if (m_marks.size() == m_marks.capacity())
            m_marks.reserve(grownCapacity(m_marks.capacity(), m_marks.size() + 1));
        m_marks.push_back(m_bytes.size());
        delta = std::uint64_t(id);
    } else {
        // Unsigned subtraction wraps, so any difference of two int64 ids fits, a falling one
        // included.
        delta = std::uint64_t(id) - std::uint64_t(m_last);
    }
    // Zigzag makes small differences of either sign small: +1 becomes 2, -1 becomes 1, +3 becomes
    // 6.
    const std::uint64_t zigzag = (delta << 1) ^ std::uint64_t(std::int64_t(delta) >> 63);
    // Reserving room for a whole varint here means the push_back calls below never grow the vector
    // on their own, so capacity follows grownCapacity, as bytesAfterNextPush assumes.
    if (m_bytes.size() + kMaxVarintBytes > m_bytes.capacity())
        m_bytes.reserve(grownCapacity(m_bytes.capacity(), m_bytes.size() + kMaxVarintBytes));
    std::uint64_t rest = zigzag;
    // Low seven bits first, the high bit set on every byte but the last: a difference of 300
    // zigzags to 600 and is written 0xD8, 0x04.
    while (rest >= 0x80) {
        m_bytes.push_back(std::uint8_t(rest | 0x80));
        rest >>= 7;
    }
    m_bytes.push_back(std::uint8_t(rest));
    m_last = id;
    ++m_count;
}

std::size_t CompactIds::bytesAfterNextPush() const
{
    // Mirrors the two reserves in push, so the result matches bytes() once that push is made.
    std::size_t bytes = m_bytes.capacity(), marks = m_marks.capacity();
    if (m_bytes.size() + kMaxVarintBytes > bytes)
        bytes = grownCapacity(bytes, m_bytes.size() + kMaxVarintBytes);
    if (m_count % kMarkEvery == 0 && m_marks.size() == marks)
        marks = grownCapacity(marks, m_marks.size() + 1);
    return bytes + marks * sizeof(std::size_t);
}

std::vector<std::int64_t> CompactIds::slice(std::size_t first, std::size_t count) const
{
    std::vector<std::int64_t> out;
    if (first >= m_count)
        return out;
    count = std::min(count, m_count - first);
    out.reserve(count);
    // Decoding starts at the mark at or before first: for first 130 it begins at id 128, mark 2,
    // and drops ids 128 and 129.
    std::size_t index = first - first % kMarkEvery;
    std::size_t at = m_marks[index / kMarkEvery];
    std::int64_t id = 0;
    while (out.size() < count) {
        std::uint64_t zigzag = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t b = m_bytes[at++];
            zigzag |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                break;
        }
        // Undoes the zigzag; ~(z & 1) + 1 is zero for an even code and all ones for an odd one.
        const std::uint64_t delta = (zigzag >> 1) ^ (~(zigzag & 1) + 1);
        id = index % kMarkEvery == 0 ? std::int64_t(delta) : std::int64_t(std::uint64_t(id) + delta);
        if (index >= first)
            out.push_back(id);
        ++index;
    }
    return out;
}

// Afterwards bytes() counts only what is used, not the room taken for growth.
void CompactIds::shrinkToFit()
{
    m_bytes.shrink_to_fit();
    m_marks.shrink_to_fit();
}

std::size_t ListCache::bytesOf(const std::string &book, const std::string &query, const Rows &rows)
{
    // The ids, both keys twice (list and index) and a fixed share for the nodes.
    return rows.ids.bytes() + 2 * (book.size() + query.size()) + 256;
}

// The caller holds m_mutex; the entry leaves the list, the index and the byte count together.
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
    return findLocked(book, query, generation);
}

std::shared_ptr<const ListCache::Rows> ListCache::findOrScan(const std::string &book, const std::string &query,
                                                             std::int64_t generation,
                                                             const std::function<std::shared_ptr<const Rows>()> &scan)
{
    const auto key = std::make_tuple(book, query, generation);
    std::promise<std::shared_ptr<const Rows>> result;
    {
        std::unique_lock lock(m_mutex);
        if (std::shared_ptr<const Rows> kept = findLocked(book, query, generation))
            return kept;
        if (const auto running = m_scans.find(key); running != m_scans.end()) {
            const std::shared_future<std::shared_ptr<const Rows>> shared = running->second;
            lock.unlock();
            const OwnWait wait; // another request's scan: this address's own wait
            return shared.get();
        }
        // Listed before the lock is released, so every later asker for the same key waits on this
        // future instead of scanning too.
        m_scans.emplace(key, result.get_future().share());
    }
    std::shared_ptr<const Rows> rows;
    try {
        rows = scan();
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            m_scans.erase(key);
        }
        result.set_exception(std::current_exception());
        throw;
    }
    // Kept before the scan is no longer listed, so that a request coming
    // now finds one or the other.
    store(book, query, generation, rows);
    {
        std::lock_guard lock(m_mutex);
        m_scans.erase(key);
    }
    result.set_value(rows);
    return rows;
}

std::shared_ptr<const ListCache::Rows> ListCache::findLocked(const std::string &book, const std::string &query,
                                                             std::int64_t generation)
{
    const auto found = m_index.find({book, query});
    if (found == m_index.end())
        return nullptr;
    const Order::iterator it = found->second;
    if (it->generation != generation) {
        dropLocked(it);
        return nullptr;
    }
    // A hit moves the entry to the front; eviction takes from the back.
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
    // Even when the rows are too large to keep, the book's stale entries have already been dropped
    // above.
    if (bytes > m_maxBytes)
        return;
    // Evicts least recently used entries until the new one fits; the check above guarantees the
    // list empties before the loop runs past it.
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
