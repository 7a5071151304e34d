#pragma once

#include <QObject>

#include <memory>

#include <csignal>

class QSocketNotifier;

namespace quillor {

// SIGTERM (a stop of the service manager, a system shutdown) and SIGINT reach
// the program as a Qt signal on the thread that created this object. The two
// signals are blocked and read from a signalfd, so no handler that a library
// installs later (the database client installs its own) can act on them
// behind the worker's back. Threads inherit the blocked mask, so the program
// calls Block() before it creates any (a windowed application starts some).
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    static void Block();

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace quillor
