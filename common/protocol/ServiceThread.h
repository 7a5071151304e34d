// The service protocol's server on a thread of its own.
#pragma once

#include "common/protocol/PeerAccess.h"

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class QTimer;

namespace quillor::protocol {

class ServiceBackend;
class ServiceServer;

// The listener and every connection of the protocol live on this thread,
// which never waits for the dispatch worker: while the worker hangs in a
// database attach or statement, workstations are still greeted and answered,
// and the terminal still reaches the server to mend its settings. The backend
// is called on this thread, so what it does must be safe beside the worker.
class ServiceThread
{
public:
    struct Listening
    {
        QString port;
        // A port that cannot be opened is tried again this often, until it
        // opens or, when `giveUpMs` is not 0, that long has passed.
        int retryMs = 2000;
        int giveUpMs = 0;
        // Called on the protocol's thread: each time the port opens (after
        // failures or not), at the first failure of this start, and once
        // when it gives up.
        std::function<void(bool afterFailures)> opened;
        std::function<void()> failed;
        std::function<void()> gaveUp;
    };

    ServiceThread(ServiceBackend &backend, const WorkstationNetworks &workstations);
    // Ends every connection and the thread.
    ~ServiceThread();
    ServiceThread(const ServiceThread &) = delete;
    ServiceThread &operator=(const ServiceThread &) = delete;

    void startListening(Listening listening);
    // The port listened on; 0 before it opens.
    quint16 port() const { return m_port; }

private:
    void attempt();

    QThread m_thread;
    ServiceServer *m_server;
    QTimer *m_retry;
    // Used on the protocol's thread only.
    Listening m_listening;
    QElapsedTimer m_failingSince;
    std::atomic<quint16> m_port{0};
};

} // namespace quillor::protocol
