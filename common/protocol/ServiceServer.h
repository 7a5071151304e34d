#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpServer;

namespace quillor::protocol {

class ServiceConnection;

// What the server side of the protocol needs from the dispatch worker. The
// worker implements it; everything is called on the worker's thread, from
// within the handling of one message.
class ServiceBackend
{
public:
    virtual ~ServiceBackend() = default;

    // The thirteen configuration fields as the running server uses them: the
    // values loaded at start, with the defaults it applied for a missing
    // database user and password. "__Y__" carries the first three.
    virtual QStringList currentParams() const = 0;

    // SAVEPARAMS: the body after the keyword and its separator (at most 9,999
    // characters). Rewrites the configuration file, records the notice, and
    // returns the answer: "SAVEPARAMS_OK" or "SAVEPARAMS_" and the error text.
    virtual QString saveParams(const QString &body) = 0;

    // GETLOG: writes the log lines still waiting in memory, after which the
    // server reads the tail of logFilePath().
    virtual void flushLog() = 0;
    virtual QString logFilePath() const = 0;

    // SHUTDOWN: posts the worker's stop step; must not stop before the message
    // handler has returned.
    virtual void requestStop() = 0;
};

// True for a loopback address or an address of one of this machine's own
// network interfaces: the peers the administrative requests are served to.
bool IsThisMachine(const QHostAddress &peer);

// The answer to one message (unscrambled in, unscrambled out; empty for no
// answer), by the keyword tests in their fixed order. `localPeer` says whether
// the connection's peer passed the check for administrative requests.
QByteArray AnswerMessage(ServiceBackend &backend, const QByteArray &message, bool localPeer);

// The listener of the service protocol: every accepted connection gets the
// greeting, and every whole message on it one answer at most. Connections keep
// no state; the server closes none itself but follows a client that ends its
// side, once the answer to what came before that end has been sent. An error
// while one message is handled ends that connection only.
class ServiceServer : public QObject
{
    Q_OBJECT
public:
    explicit ServiceServer(ServiceBackend &backend, QObject *parent = nullptr);
    ~ServiceServer() override;

    // Opens the listening socket on 0.0.0.0 and the given port text; false
    // when the text is no port or the port cannot be opened ("0" picks a free
    // one, which tests use). An open listener is closed first. Its backlog is
    // the system's maximum, so that a crowd of workstations starting at once
    // is held by the kernel until the worker's thread accepts it.
    bool startListening(const QString &port);
    void stopListening();
    bool isListening() const;
    quint16 serverPort() const;

    // Replaces IsThisMachine, for tests that cannot make a foreign peer.
    void setPeerCheck(std::function<bool(const QHostAddress &)> check);
    // The framing's waits for new connections (MessageReader).
    void setQuietInterval(int ms);
    void setStructureWait(int ms);

signals:
    // Every handled message with its answer (empty when none was sent), in
    // the order handled; for a window that shows the traffic, and for tests.
    void exchanged(const QByteArray &message, const QByteArray &answer);

private:
    void accept(qintptr descriptor);
    void handle(ServiceConnection *connection, const QByteArray &message);

    ServiceBackend &m_backend;
    QTcpServer *m_listener;
    std::function<bool(const QHostAddress &)> m_peerCheck;
    int m_quietMs;
    int m_structureWaitMs;
};

// The listen backlog the system allows at most.
int SystemListenBacklog();

} // namespace quillor::protocol
