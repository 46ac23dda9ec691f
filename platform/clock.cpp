#include "clock.h"

#include <QTimeZone>

#include <atomic>

namespace vemo {

namespace {
const SystemClock systemClock;
// Read by the service's worker threads while a test may set it.
std::atomic<const Clock *> current{nullptr};
} // namespace

qint64 requestSecondsOf(const QDateTime &local)
{
    const QTime t = local.time();
    const QDateTime asUtc(local.date(), QTime(t.hour(), t.minute(), t.second()), QTimeZone::utc());
    return asUtc.toSecsSinceEpoch() - 28800;
}

const Clock &clock()
{
    const Clock *c = current.load(std::memory_order_acquire);
    return c ? *c : systemClock;
}

void setClock(const Clock *c)
{
    current.store(c, std::memory_order_release);
}

} // namespace vemo
