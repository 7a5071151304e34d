#pragma once

#include "NotifyListener.h"

#include <QMap>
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

    QString folder() const { return m_dir.path(); }
    QString program() const;
    QString filePath(const QString &extension) const; // ".ini", ".log", ".adm"
    quint16 port() const { return m_port; }

    // A plain configuration: the listener on a free port, a database that
    // cannot be reached, and an administrator mail server that refuses, so
    // that the notices stay queued. `extra` lines come first and so win over
    // the defaults.
    void writeConfig(const QStringList &extra = {});

    // Changes of the environment the next start gives the program (an empty
    // value removes the variable), and a program it is started through
    // (prlimit, setpriv), which ends in the server's own executable.
    void setEnvironment(const QString &name, const QString &value) { m_environment[name] = value; }
    void setLauncher(const QStringList &launcher) { m_launcher = launcher; }

    // Starts the program with the arguments; with `underServiceManager` it
    // gets a notification socket as the service manager would give it.
    bool start(const QStringList &arguments, bool underServiceManager);
    // Waits until the protocol listener accepts connections.
    bool waitListening(int ms = 20000);
    // Stops the server as the service manager does (SIGTERM) and starts it
    // again as before, on the configuration file as it is now.
    bool restart();
    // Keeps the caller's events running while it waits.
    bool waitFinished(int ms = 20000);
    QProcess &process() { return m_process; }
    QStringList notifications() { return m_notify ? m_notify->received() : QStringList(); }

    QByteArray readFile(const QString &extension) const;

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_process;
    std::unique_ptr<NotifyListener> m_notify;
    QStringList m_arguments;
    bool m_underServiceManager = false;
    QMap<QString, QString> m_environment;
    QStringList m_launcher;
};

} // namespace quillor::test
