#include "server/shell/FServiceMain.h"

#include "server/shell/SystemdService.h"
#include "server/shell/TerminationSignals.h"
#include "server/worker/fServiceDMWork.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <memory>

namespace quillor {

TServiceMain::TServiceMain(QObject *parent)
    : QObject(parent)
{
    setObjectName(QString::fromLatin1(Name));
}

TServiceMain::~TServiceMain() = default;

int TServiceMain::Run()
{
    // The service manager's stop and a system shutdown both come as SIGTERM.
    // A stop that comes before the worker has its window is repeated until
    // the window takes it or the service thread has ended.
    TerminationSignals termination;
    QTimer retryStop;
    retryStop.setInterval(50);
    connect(&retryStop, &QTimer::timeout, this, [this, &retryStop] {
        if (ServiceMainShutdown())
            retryStop.stop();
    });
    connect(&termination, &TerminationSignals::terminationRequested, this, [this, &retryStop] {
        systemd::NotifyStopping();
        if (!ServiceMainShutdown())
            retryStop.start();
    });

    std::unique_ptr<QThread> serviceThread(QThread::create([this] { ServiceMainExecute(); }));
    serviceThread->setObjectName(QString::fromLatin1(Name));
    connect(serviceThread.get(), &QThread::finished, QCoreApplication::instance(), &QCoreApplication::quit,
            Qt::QueuedConnection);
    serviceThread->start();
    QCoreApplication::exec();
    serviceThread->wait();
    systemd::NotifyStopping();
    return m_exitCode;
}

void TServiceMain::ServiceMainExecute()
{
    if (stopRequested_)
        return;
    // Ready only once workstations can connect: a client started right
    // after the service's start must not find the port closed.
    TDMWork worker;
    m_exitCode = worker.RunWorkerLoop([] { systemd::NotifyReady(); });
}

bool TServiceMain::ServiceMainShutdown()
{
    stopRequested_ = true;
    return TDMWork::RequestStopOfWorker();
}

} // namespace quillor
