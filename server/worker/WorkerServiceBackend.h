#pragma once

#include "common/protocol/ServiceServer.h"
#include "server/worker/ServerConfig.h"
#include "server/worker/ServerLog.h"

#include <functional>

namespace quillor {

// The protocol server's view of the worker: the configuration loaded at start
// answers "__X__" and GETPARAMS (a save changes only the file), SAVEPARAMS
// rewrites the file with the loaded port and raises its notice, GETLOG flushes
// the log first, and SHUTDOWN calls `requestStop`, which must only post the
// worker's stop step. Everything here is called on the protocol's thread.
class WorkerServiceBackend : public protocol::ServiceBackend
{
public:
    WorkerServiceBackend(const ServerConfig &config, QString configPath, ServerLog &log,
                         std::function<void()> requestStop);

    QStringList currentParams() const override;
    QString saveParams(const QString &body) override;
    void flushLog() override;
    QString logFilePath() const override;
    void requestStop() override;
    void log(const QString &line) override;

private:
    const ServerConfig &m_config;
    QString m_configPath;
    ServerLog &m_log;
    std::function<void()> m_requestStop;
};

} // namespace quillor
