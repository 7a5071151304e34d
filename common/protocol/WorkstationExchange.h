#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>

class QTcpSocket;

namespace quillor::protocol {

// The workstation program's one exchange at start: connect, answer the
// greeting with "__X__", take the database connection string, user and
// password from "__Y__", half-close. No time-out: a server that accepts and
// never answers keeps the start-up waiting, as the program expects.
class WorkstationExchange : public QObject
{
    Q_OBJECT
public:
    explicit WorkstationExchange(QObject *parent = nullptr);

    // Starts connecting; the outcome comes as one of the signals below.
    void start(const QString &host, quint16 port);
    void setQuietInterval(int ms);

signals:
    // The server's answer; the connection has been half-closed.
    void answered(const QString &database, const QString &user, const QString &password);
    // The connection could not be made: refused or unreachable, or
    // QAbstractSocket::HostNotFoundError for a host that cannot be resolved.
    void connectFailed(QAbstractSocket::SocketError error);
    // The connection failed after it was made and before the answer came.
    void connectionError(QAbstractSocket::SocketError error);

private:
    void onMessage(const QByteArray &message);
    void onError(QAbstractSocket::SocketError error);

    QTcpSocket *m_socket;
    bool m_connected = false;
    bool m_done = false;
};

} // namespace quillor::protocol
