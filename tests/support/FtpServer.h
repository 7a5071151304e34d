#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quillor::test {

// A real FTP server (pyftpdlib) on a free loopback port, serving folders the
// test chooses. It records every command it receives, so a test can check the
// exact conversation.
class FtpServer
{
public:
    FtpServer();
    ~FtpServer();
    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    // Before start(): an account whose login starts in home (created when
    // missing), with pyftpdlib's permission letters ("elr": read only).
    void addAccount(const QString &user, const QString &password, const QString &home,
                    const QString &permissions = QStringLiteral("elradfmw"));
    // Before start(): the loopback address to listen on ("::1" for IPv6).
    void setAddress(const QString &address) { m_address = address; }
    bool start();
    void stop();

    quint16 port() const { return m_port; }
    // What a client's host setting names: "127.0.0.1:port", "[::1]:port".
    QString host() const;
    // The command lines received so far ("USER a", "STOR x.pdf"), in order.
    QStringList commands() const;
    // The command names only ("USER", "STOR").
    QStringList verbs() const;

private:
    struct Account
    {
        QString user, password, home, permissions;
    };
    QList<Account> m_accounts;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address = QStringLiteral("127.0.0.1");
    quint16 m_port = 0;
};

} // namespace quillor::test
