#include "clock.h"

#include <QTimeZone>

namespace vemo {

namespace {
const SystemClock systemClock;
const Clock *current = nullptr;
} // namespace

qint64 requestSecondsOf(const QDateTime &local)
{
    const QTime t = local.time();
    const QDateTime asUtc(local.date(), QTime(t.hour(), t.minute(), t.second()), QTimeZone::utc());
    return asUtc.toSecsSinceEpoch() - 28800;
}

const Clock &clock()
{
    return current ? *current : systemClock;
}

void setClock(const Clock *c)
{
    current = c;
}

} // namespace vemo
