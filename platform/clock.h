#pragma once

#include <QDateTime>

namespace vemo {

// "Now" comes from here so that tests can pin it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0; // local wall-clock time
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime t) : m_now(std::move(t)) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &t) { m_now = t; }
    void advance(qint64 secs) { m_now = m_now.addSecs(secs); }

private:
    QDateTime m_now;
};

// The request time rule shared by the client and the stand-in service: the
// wall-clock time of `local`, without milliseconds, counted in seconds since
// 1970-01-01 00:00:00 as if it were UTC, minus 28800.
qint64 requestSecondsOf(const QDateTime &local);

// The clock in use; the system clock unless a test set another.
const Clock &clock();
// Sets the clock in use (not owned); nullptr restores the system clock.
void setClock(const Clock *c);

} // namespace vemo
