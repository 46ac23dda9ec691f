/*
 * Counts the memory that queries hold against a per-request share and a service-wide total, all
 * under one mutex. Each Lease takes a ticket in construction order. Its charge() admits bytes at
 * once when they fit, or waits on m_released for up to kMaxWait. Every release() and every lease's
 * end wakes the waiting leases. CountedText grows its string only after charging the growth to its
 * lease, and gives the count back when it is taken or destroyed.
 */
#include "querybudget.h"

#include "request.h"
#include "turns.h"

#include <algorithm>
#include <optional>

namespace vemo::service {

namespace {

const char *const kMsgTooLarge = "查询结果太大，请缩小日期范围或加上查询条件后再试！";
const char *const kMsgBusy = "服务器繁忙，请稍后再试！";
// What a reply's envelope puts before its items.
constexpr std::size_t kHeadRoom = 256;

} // namespace

void refuseTooLarge()
{
    throw ApiError{RetInternal, kMsgTooLarge};
}

std::size_t QueryBudget::heldBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

QueryBudget::Lease::Lease(QueryBudget &budget) : m_budget(budget)
{
    // Tickets only grow, so a smaller ticket always means an older lease.
    std::lock_guard lock(m_budget.m_mutex);
    m_ticket = m_budget.m_nextTicket++;
}

QueryBudget::Lease::~Lease()
{
    {
        std::lock_guard lock(m_budget.m_mutex);
        m_budget.m_held -= m_held;
        // The ticket leaves the set only here, so an older lease keeps its place first in line
        // until it ends.
        m_budget.m_leases.erase(m_ticket);
    }
    m_budget.m_released.notify_all();
}

void QueryBudget::Lease::charge(std::size_t bytes)
{
    // This check needs no lock because it reads only the lease's own count and the constant share.
    // With a share of 1 MiB and 900 KiB held, at most 124 KiB more pass. The min keeps the
    // subtraction from wrapping when the held amount is above the share.
    if (bytes > m_budget.m_share - std::min(m_held, m_budget.m_share))
        refuseTooLarge();
    std::optional<OwnWait> wait; // marks the worker's wait; ends after the lock
    std::unique_lock lock(m_budget.m_mutex);
    // The ticket joins the set only once bytes are wanted; begin() of the ordered set is the
    // oldest such lease.
    m_budget.m_leases.insert(m_ticket);
    const auto fits = [&] {
        if (m_budget.m_held + bytes <= m_budget.m_total)
            return true;
        // The oldest may pass the budget by one share.
        return *m_budget.m_leases.begin() == m_ticket && m_budget.m_held + bytes <= m_budget.m_total + m_budget.m_share;
    };
    if (!fits()) {
        wait.emplace();
        // wait_for re-checks fits after every wake, and it returns false only when the time runs
        // out with the bytes still not fitting.
        if (!m_budget.m_released.wait_for(lock, kMaxWait, fits))
            throw ApiError{RetBusy, kMsgBusy};
    }
    m_budget.m_held += bytes;
    m_held += bytes;
}

void QueryBudget::Lease::release(std::size_t bytes)
{
    // Clamping keeps the lease's and the budget's counts from wrapping below zero when more is
    // released than is held.
    bytes = std::min(bytes, m_held);
    {
        std::lock_guard lock(m_budget.m_mutex);
        m_budget.m_held -= bytes;
        m_held -= bytes;
    }
    m_budget.m_released.notify_all();
}

CountedText::~CountedText()
{
    // The destructor gives back what is still counted. After take() that is nothing, because
    // m_counted is then 0.
    m_lease.release(m_counted);
}

void CountedText::reserveMore(std::size_t more)
{
    const std::size_t needed = m_text.size() + more;
    if (needed > m_limit)
        refuseTooLarge();
    if (needed <= m_text.capacity())
        return;
    // Grown by doubling, as the string would itself, with room for a reply's
    // head; counted first.
    const std::size_t capacity =
        std::min(std::max({needed + kHeadRoom, 2 * m_text.capacity(), std::size_t(4096)}), m_limit);
    // With a capacity of 5000 and 5100 bytes needed, the new capacity is max(5356, 10000, 4096) =
    // 10000, capped at m_limit. Only the part above what was already counted is charged.
    if (capacity > m_counted) {
        m_lease.charge(capacity - m_counted);
        m_counted = capacity;
    }
    m_text.reserve(capacity);
}

void CountedText::prepend(std::string_view head)
{
    reserveMore(head.size());
    m_text.insert(0, head);
}

void CountedText::append(std::string_view text)
{
    reserveMore(text.size());
    m_text.append(text);
}

std::string CountedText::take()
{
    m_lease.release(m_counted);
    m_counted = 0;
    return std::move(m_text);
}

} // namespace vemo::service
