#pragma once

// A clock that stands still until the test moves it on: every wait of a run
// on it (the signature count, the printer queue) passes in no time at all.

#include "common/platform/Clock.h"

#include <QList>
#include <QPointer>

#include <algorithm>

namespace quillor::test {

class VirtualClock : public platform::Clock
{
public:
    int callAfter(int ms, QObject *context, std::function<void()> action) override
    {
        m_due.append({m_now + ms, ++m_lastTicket, context, std::move(action)});
        return m_lastTicket;
    }

    void cancel(int ticket) override
    {
        m_due.removeIf([ticket](const Due &due) { return due.ticket == ticket; });
    }

    // Runs, in their order, everything that falls due within `ms`; what they
    // arm meanwhile runs too when it falls due within the same span.
    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        for (;;) {
            const auto next = std::min_element(m_due.begin(), m_due.end(), [](const Due &a, const Due &b) {
                return a.at < b.at || (a.at == b.at && a.ticket < b.ticket);
            });
            if (next == m_due.end() || next->at > target)
                break;
            const Due due = *next;
            m_due.erase(next);
            m_now = due.at;
            if (due.context)
                due.action();
        }
        m_now = target;
    }

    qint64 now() const { return m_now; }
    int pending() const { return static_cast<int>(m_due.size()); }

private:
    struct Due
    {
        qint64 at;
        int ticket;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    qint64 m_now = 0;
    int m_lastTicket = 0;
    QList<Due> m_due;
};

} // namespace quillor::test
