#pragma once

// The print route's feeding of the printer, one tick of its timer at a time:
// the next set-aside document goes to the printer while fewer than four jobs
// wait there. A print system that cannot be reached is reported after a
// short while, for the clerk to decide, instead of being tried for ever.

#include <QString>
#include <QStringList>

#include <functional>

namespace quillor::client {

struct PrintTick
{
    enum Outcome {
        Finished,    // nothing left to print: the timer may stop
        Waiting,     // the printer's queue is full, or the print system has not answered for long yet
        Printed,     // `document` went to the printer
        Refused,     // the printer refused `document`, which is not tried again
        Unreachable, // the print system did not answer for kUnreachableMs
    };
    Outcome outcome = Waiting;
    QString document;
    QString printer; // the destination asked; empty when there is none
};

class PrintFeeder
{
public:
    // Milliseconds of a clock that never goes back; tests pass their own.
    using Clock = std::function<qint64()>;

    // Fewer jobs than this waiting in the printer's queue let the next document go.
    static constexpr int kQueueRoom = 4;
    static constexpr qint64 kUnreachableMs = 10000;

    explicit PrintFeeder(Clock clock = {});

    // The printer chosen in the print dialog; empty for the default one.
    void setPrinter(const QString &printer) { m_printer = printer; }
    QString printer() const { return m_printer; }

    // Takes the first of `restFiles` (names in `restFolder`) to the printer
    // when its queue has room. Unreachable is told once for a whole while;
    // the documents stay in the list and the while begins anew with the next
    // tick, which is how the clerk retries.
    PrintTick feed(QStringList &restFiles, const QString &restFolder);

private:
    Clock m_clock;
    QString m_printer;
    qint64 m_unreachableSince = -1;
};

} // namespace quillor::client
