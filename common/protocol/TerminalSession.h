#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpSocket;

namespace quillor::protocol {

// The administration terminal's side of the protocol, without its window: the
// first connection (greeting, "__X__", "__Y__", "GETPARAMS", "RETRPARAMS",
// "GETLOG", "RETRLOG") and one connection per command, chosen on the greeting
// by the pending marks. The window sets the marks from its buttons, supplies
// the edit boxes' texts and shows what the signals bring. At most one
// connection is open at a time.
class TerminalSession : public QObject
{
    Q_OBJECT
public:
    // The command buttons, each with its pending mark.
    enum class Command { Save, Shutdown, ReadLog };

    explicit TerminalSession(QObject *parent = nullptr);

    void setServer(const QString &host, quint16 port);
    // The thirteen edit boxes' texts, read when a "Zapisz" command is sent.
    void setFieldSource(std::function<QStringList()> source);
    void setQuietInterval(int ms);

    // Held from the first "__Y__" until a failed login clears it; while held,
    // a new connection sends the pending command instead of "__X__".
    QString serverPassword() const { return m_serverPassword; }
    void clearServerPassword() { m_serverPassword.clear(); }

    bool isPending(Command command) const;
    bool anyPending() const;
    void setPending(Command command);
    void clearPending();

    // True when no connection is open or half-open: only then may a new one start.
    bool isClosed() const;
    // Starts connecting when the previous connection is fully closed; false
    // when one is still open.
    bool connectToServer();

signals:
    // "__Y__" arrived and set the server password; "GETPARAMS" has been sent.
    // The window opens its login dialog through its message queue.
    void passwordReceived();
    // "RETRPARAMS": the thirteen fields, trimmed as a whole. "GETLOG" is sent
    // right after the handlers return; the window disables "Zapisz" then.
    void paramsReceived(const QStringList &fields);
    // "RETRLOG": the log text; the connection is half-closed, the marks cleared.
    void logReceived(const QString &text);
    // "SAVEPARAMS_…": the text of the information box, and whether the server
    // wrote its file; half-closed, marks cleared.
    void saveAnswered(const QString &text, bool saved);
    // "BADCOMMAND": the server refused this account (or this machine) its
    // administration; half-closed, marks and the server password cleared.
    void commandRefused();
    // The connection attempt failed; a pending mark stays set. A host that
    // cannot be resolved comes as QAbstractSocket::HostNotFoundError.
    void connectFailed(QAbstractSocket::SocketError error);
    // An error during an exchange; the terminal shows nothing for it.
    void socketError(QAbstractSocket::SocketError error);

private:
    void onMessage(const QByteArray &message);
    void onGreeting();
    void send(const QByteArray &message);
    void finish();

    QTcpSocket *m_socket;
    QString m_host;
    quint16 m_port = 0;
    QString m_serverPassword;
    bool m_pending[3] = {false, false, false};
    bool m_connected = false;
    std::function<QStringList()> m_fieldSource;
};

} // namespace quillor::protocol
