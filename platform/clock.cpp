#include "clock.h"

namespace vemo {

namespace {
const SystemClock systemClock;
const Clock *current = nullptr;
} // namespace

const Clock &clock()
{
    return current ? *current : systemClock;
}

void setClock(const Clock *c)
{
    current = c;
}

} // namespace vemo
