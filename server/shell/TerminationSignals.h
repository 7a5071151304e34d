#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace quillor {

// SIGTERM (a stop of the service manager, a system shutdown) and SIGINT reach
// the program as a Qt signal on the thread that created this object: the
// handler only writes the signal number into a socket pair, which a
// QSocketNotifier reads in the event loop.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace quillor
