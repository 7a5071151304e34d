#pragma once

#include <QObject>

#include <atomic>

namespace quillor {

// The service object: runs the dispatch worker on a service thread of its own
// while the main thread waits for the service manager's stop (SIGTERM).
class TServiceMain : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *Name = "ServiceMain";
    static constexpr const char *DisplayName = "Quillor Server";

    explicit TServiceMain(QObject *parent = nullptr);
    ~TServiceMain() override;

    // Runs the service until the worker's loop ends; needs a running
    // QCoreApplication on the calling thread. Returns the exit code.
    int Run();

    // On the service thread: creates the worker, runs its loop, frees it.
    void ServiceMainExecute();
    // From any thread: asks the running worker to stop; a worker not yet
    // created is never started. False when no worker window took the request.
    bool ServiceMainShutdown();

private:
    std::atomic<bool> stopRequested_ = false;
    int m_exitCode = 0; // the worker's loop's, read once the service thread has ended
};

} // namespace quillor
