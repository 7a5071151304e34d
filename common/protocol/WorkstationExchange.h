#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

namespace quillor::protocol {

// The workstation program's one exchange at start: connect, answer the
// greeting with "__X__", take the database connection string, user and
// password from "__Y__", half-close. A server that has not answered within the
// time-out counts as one that cannot be reached: a connection the kernel
// accepted for a server that never took it over would otherwise keep the
// start-up waiting for ever.
class WorkstationExchange : public QObject
{
    Q_OBJECT
public:
    // Generous: a crowd of workstations starting at once, a busy server.
    static constexpr int kDefaultTimeoutMs = 30000;

    explicit WorkstationExchange(QObject *parent = nullptr);

    // Starts connecting; the outcome comes as one of the signals below.
    void start(const QString &host, quint16 port);
    void setQuietInterval(int ms);
    void setTimeout(int ms);

signals:
    // The server's answer; the connection has been half-closed.
    void answered(const QString &database, const QString &user, const QString &password);
    // The connection could not be made: refused or unreachable,
    // QAbstractSocket::HostNotFoundError for a host that cannot be resolved,
    // or QAbstractSocket::SocketTimeoutError when no answer came within the
    // time-out (the connection has then been closed).
    void connectFailed(QAbstractSocket::SocketError error);
    // The connection failed after it was made and before the answer came.
    void connectionError(QAbstractSocket::SocketError error);

private:
    void onMessage(const QByteArray &message);
    void onError(QAbstractSocket::SocketError error);
    void onTimeout();

    QTcpSocket *m_socket;
    QTimer m_timeout;
    bool m_connected = false;
    bool m_done = false;
};

} // namespace quillor::protocol
