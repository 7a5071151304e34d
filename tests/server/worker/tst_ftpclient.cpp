#include "server/worker/FtpClient.h"

#include "tests/support/FtpServer.h"
#include "tests/support/TestFiles.h"

#include <QTcpServer>
#include <QtTest>

using namespace quillor;
using quillor::test::FtpServer;
using quillor::test::readFile;
using quillor::test::writeFile;

class TestFtpClient : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_home;
    std::unique_ptr<FtpServer> m_server;

    void login(FtpClient &client, const QString &user = "jan", const QString &password = "tajne")
    {
        client.setHost(m_server->host());
        client.setUser(user);
        client.setPassword(password);
    }

private slots:
    void init()
    {
        m_home = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        m_server = std::make_unique<FtpServer>();
        m_server->addAccount("jan", "tajne", m_home);
        QVERIFY(m_server->start());
    }

    void cleanup() { m_server.reset(); }

    void splitHostPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("plain") << "ftp.example.pl" << "ftp.example.pl" << 21;
        QTest::newRow("port") << "ftp.example.pl:2121" << "ftp.example.pl" << 2121;
        QTest::newRow("bad port") << "ftp.example.pl:x" << "ftp.example.pl" << 21;
        QTest::newRow("ipv6") << "::1" << "::1" << 21;
    }

    void splitHostPort()
    {
        QFETCH(QString, text);
        QString host;
        quint16 port = 0;
        FtpClient::splitHostPort(text, &host, &port);
        QTEST(host, "host");
        QTEST(int(port), "port");
    }

    // Binary content with line ends and NULs, over more than one chunk, must
    // arrive byte for byte both ways.
    void storesAndFetchesBinaryFiles()
    {
        QByteArray content;
        for (int i = 0; i < 200000; ++i)
            content.append(char(i * 7));
        content.append("\r\n\0\r", 4);
        const QString local = m_dir.filePath("up.pdf");
        QVERIFY(writeFile(local, content));

        FtpClient client;
        login(client);
        QVERIFY2(client.open(), qPrintable(client.errorText()));
        QVERIFY(client.isConnectedTo(m_server->host(), "jan", "tajne"));
        QVERIFY(!client.isConnectedTo(m_server->host(), "jan", "inne"));
        QVERIFY2(client.put(local, "73244843200000.pdf"), qPrintable(client.errorText()));
        QCOMPARE(readFile(m_home + "/73244843200000.pdf"), content);

        const QString back = m_dir.filePath("back.pdf");
        QVERIFY2(client.get("73244843200000.pdf", back), qPrintable(client.errorText()));
        QCOMPARE(readFile(back), content);

        QVERIFY(client.deleteFile("73244843200000.pdf"));
        QVERIFY(!QFile::exists(m_home + "/73244843200000.pdf"));
        client.quit();
        QVERIFY(!client.isConnected());

        const QStringList verbs = m_server->verbs();
        QCOMPARE(verbs, (QStringList{"USER", "PASS", "TYPE", "PORT", "STOR", "PORT", "RETR", "DELE", "QUIT"}));
        QCOMPARE(m_server->commands().at(2), "TYPE I");
        QVERIFY(m_server->commands().at(3).startsWith("PORT 127,0,0,1,"));
    }

    // A refused request leaves the connection usable; a missing remote file
    // leaves no local file behind.
    void refusedRequestsKeepTheConnection()
    {
        FtpClient client;
        login(client);
        QVERIFY(client.open());
        const QString local = m_dir.filePath("missing.txt");
        QVERIFY(!client.get("no-such-file", local));
        QCOMPARE(client.lastCode(), 550);
        QVERIFY(!QFile::exists(local));
        QVERIFY(!client.deleteFile("no-such-file"));
        QVERIFY(client.isConnected());
        QVERIFY(writeFile(local, "x"));
        QVERIFY(client.put(local, "after.txt"));
        QCOMPARE(readFile(m_home + "/after.txt"), QByteArray("x"));
    }

    void failedConnectionsAndLogins_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << true << "zle";
        QTest::newRow("nothing listens") << false << "tajne";
    }

    void failedConnectionsAndLogins()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, password);
        FtpClient client;
        login(client, "jan", password);
        if (!reachable)
            client.setHost(QStringLiteral("127.0.0.1:%1").arg(quillor::test::closedPort()));
        QVERIFY(!client.open());
        QVERIFY(!client.isConnected());
        QVERIFY(!client.errorText().isEmpty());
        client.quit(); // harmless without a connection
    }

    // A line end inside a name would let the name inject a command of its own.
    void refusesLineEndsInArguments()
    {
        FtpClient client;
        login(client);
        QVERIFY(client.open());
        QVERIFY(!client.deleteFile("a.pdf\r\nDELE b.pdf"));
        QVERIFY(client.isConnected());
        QVERIFY(!m_server->verbs().contains("DELE"));

        FtpClient injected;
        login(injected, "jan\r\nSITE x", "tajne");
        QVERIFY(!injected.open());
        QCOMPARE(m_server->verbs().count("USER"), 1);
    }

    // A server that accepts the connection and then says nothing.
    void timesOutWithoutProgress()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        FtpClient client;
        client.setHost(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
        client.setTimeout(300);
        QVERIFY(!client.open());
        QVERIFY(client.errorText().contains("time-out"));
        QVERIFY(!client.isConnected());
    }
};

QTEST_GUILESS_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
