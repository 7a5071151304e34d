#pragma once

#include "NotifyListener.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quillor::test {

// A quillor-server of its own in a temporary folder: the program is copied
// there, so that its configuration, log and notice files (named after the
// executable) belong to this test alone.
class ServerProcess
{
public:
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    QString folder() const { return dir_.path(); }
    QString program() const;
    QString filePath(const QString &extension) const; // ".ini", ".log", ".adm"
    quint16 port() const { return port_; }

    // A plain configuration: the listener on a free port, a database that
    // cannot be reached, and an administrator mail server that refuses, so
    // that the notices stay queued. `extra` lines are appended.
    void writeConfig(const QStringList &extra = {});

    // Starts the program with the arguments; with `underServiceManager` it
    // gets a notification socket as the service manager would give it.
    bool start(const QStringList &arguments, bool underServiceManager);
    // Waits until the protocol listener accepts connections.
    bool waitListening(int ms = 20000);
    // Keeps the caller's events running while it waits.
    bool waitFinished(int ms = 20000);
    QProcess &process() { return process_; }
    QStringList notifications() { return notify_ ? notify_->received() : QStringList(); }

    QByteArray readFile(const QString &extension) const;

private:
    QTemporaryDir dir_;
    quint16 port_ = 0;
    QProcess process_;
    std::unique_ptr<NotifyListener> notify_;
};

// One request on a fresh connection, as a workstation makes it: greeting,
// request, answer (unscrambled; empty when the server did not greet).
QByteArray askServer(quint16 port, const QByteArray &request);

} // namespace quillor::test
