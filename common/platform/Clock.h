#pragma once

// Time as the timers of a window see it: the system's, or a clock a test
// moves on by hand, so that a whole run of waits takes no time at all.

#include <QObject>
#include <QPointer>

#include <functional>

namespace quillor::platform {

class Clock
{
public:
    virtual ~Clock() = default;

    // Runs `action` once, `ms` from now, on the calling thread, unless
    // `context` is gone by then or the returned ticket is cancelled first.
    virtual int callAfter(int ms, QObject *context, std::function<void()> action) = 0;
    virtual void cancel(int ticket) = 0;

    // The clock of the running program: Qt's timers.
    static Clock &system();
};

// A single-shot timer on a clock, restarted by its owner as a window timer
// whose handler disables it first and enables it again to keep waiting.
class ClockTimer
{
public:
    ClockTimer(Clock &clock, QObject *context, int intervalMs, std::function<void()> timeout);
    ~ClockTimer();
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    void start();
    void stop();
    bool isActive() const { return m_ticket != 0; }
    int interval() const { return m_intervalMs; }
    void setInterval(int ms) { m_intervalMs = ms; }

private:
    Clock &m_clock;
    QPointer<QObject> m_context;
    int m_intervalMs;
    std::function<void()> m_timeout;
    int m_ticket = 0;
};

} // namespace quillor::platform
