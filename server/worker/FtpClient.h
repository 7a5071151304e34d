#pragma once

#include "server/worker/ReplyReader.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QIODevice;
class QTcpServer;
class QTcpSocket;

namespace quillor {

// The worker's synchronous FTP client: each request waits by pumping the
// thread's events, so the other posted steps are still dispatched meanwhile,
// and fails once it has gone 15 seconds without any progress. Transfers are
// image type over active data connections (PORT, or EPRT for IPv6), the data
// listener bound to the control connection's local address and accepting only
// the server's own address as its peer.
class FtpClient : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 21;
    static constexpr int DefaultTimeoutMs = 15000;

    explicit FtpClient(QObject *parent = nullptr);
    ~FtpClient() override;

    // "host" or "host:port" (ParseHostPort); takes effect at the next open().
    void setHost(const QString &host) { m_host = host; }
    void setUser(const QString &user) { m_user = user; }
    void setPassword(const QString &password) { m_password = password; }
    QString host() const { return m_host; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    void setTimeout(int ms) { m_timeoutMs = ms; }

    // Connects, logs in with USER and PASS and sets TYPE I. A connection that
    // is already open is ended with QUIT first.
    bool open();
    bool isConnected() const;
    // Whether the open connection was logged in to this host with this user
    // and password, so that it can serve the next request as it stands.
    bool isConnectedTo(const QString &host, const QString &user, const QString &password) const;

    bool deleteFile(const QString &remoteName);
    // Sends a local file under the remote name (STOR).
    bool put(const QString &localPath, const QString &remoteName);
    // Fetches a remote file into a local one (RETR). On failure no partial
    // file is left behind.
    bool get(const QString &remoteName, const QString &localPath);
    // Ends the connection with QUIT; its errors are of no interest to anyone.
    void quit();

    // What went wrong in the last failed request, for the log.
    QString errorText() const { return m_error; }
    // The code of the last complete reply, 0 when none arrived.
    int lastCode() const { return m_lastCode; }

private:
    using Reply = ProtocolReply;
    // Runs the thread's events until done() holds; false when the time-out
    // passed without progress first.
    bool waitFor(const std::function<bool()> &done);
    void progress();
    void onControlReadyRead();
    bool sendLine(const QByteArray &line);
    bool readReply(Reply *reply);
    bool command(const QByteArray &line, Reply *reply);
    QByteArray argument(const QString &text);
    bool fail(const QString &why);
    bool failAndDrop(const QString &why);
    void drop();

    bool openDataPort();
    QTcpSocket *acceptData();
    bool transfer(const QByteArray &commandLine, QIODevice &file, bool sending);

    QString m_host;
    QString m_user;
    QString m_password;
    int m_timeoutMs = DefaultTimeoutMs;

    QTcpSocket *m_control = nullptr;
    QTcpServer *m_dataListener = nullptr;
    ReplyReader m_replies;
    bool m_loggedIn = false;
    QString m_openHost;
    QString m_openUser;
    QString m_openPassword;
    QHostAddress m_peer;

    QString m_error;
    int m_lastCode = 0;
    std::function<void()> m_progress;
};

} // namespace quillor
