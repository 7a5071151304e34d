/*
 * Drives the FTP client against real sockets: a test server that records the commands it gets, a
 * script in a process of its own, and small peers built from QTcpServer. A client is first given
 * its host, user and password, then open() connects and logs in, and after that transfers and
 * deletions share the connection until quit(). The tests look at both ends, comparing the files on
 * disk and the commands the server saw with the client's own state and error text.
 */
#include "server/worker/FtpClient.h"

#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"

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
    // Lives as long as the test object, so its files stay from one test function to the next.
    QTemporaryDir m_dir;
    QString m_home;
    std::unique_ptr<FtpServer> m_server;

    // Sets the address and account without connecting; the caller still has to call open(), whose
    // result is often what is being tested.
    void login(FtpClient &client, const QString &user = "jan", const QString &password = "tajne")
    {
        client.setHost(m_server->host());
        client.setUser(user);
        client.setPassword(password);
    }

private slots:
    // QtTest calls this before each test function and each data row, so a test starts with a fresh
    // server and an empty list of commands.
    void init()
    {
        // The folder carries the name of the running function, which keeps uploads of different
        // tests apart inside the shared m_dir.
        m_home = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        m_server = std::make_unique<FtpServer>();
        m_server->addAccount("jan", "tajne", m_home);
        QVERIFY(m_server->start());
    }

    void cleanup() { m_server.reset(); }

    // Binary content with line ends and NULs, over more than one chunk, must
    // arrive byte for byte both ways.
    void storesAndFetchesBinaryFiles()
    {
        // Steps of 7 visit all 256 byte values before they repeat, since 7 and 256 have no common
        // factor. The tail puts a NUL between line ends, and its length is given so that the NUL
        // does not cut it short.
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
        // The password counts as part of the connection's identity: the same host and user with
        // another password must not pass as the same login.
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
        // TYPE appears once because the mode is set at login and holds for both transfers, while
        // each transfer needs a PORT of its own for its data connection.
        QCOMPARE(verbs, (QStringList{"USER", "PASS", "TYPE", "PORT", "STOR", "PORT", "RETR", "DELE", "QUIT"}));
        QCOMPARE(m_server->commands().at(2), "TYPE I");
        QVERIFY(m_server->commands().at(3).startsWith("PORT 127,0,0,1,"));
    }

    // PORT cannot name an IPv6 address; EPRT does.
    void transfersOverIPv6()
    {
        // A second server is needed because the one from init() is reached over IPv4, as the PORT
        // command in the test above shows.
        FtpServer server;
        server.setAddress("::1");
        server.addAccount("jan", "tajne", m_home + "/v6");
        if (!server.start())
            QSKIP("this machine has no IPv6 loopback");
        const QString local = m_dir.filePath("v6.pdf");
        QVERIFY(writeFile(local, "over IPv6"));
        FtpClient client;
        client.setHost(server.host());
        client.setUser("jan");
        client.setPassword("tajne");
        QVERIFY2(client.open(), qPrintable(client.errorText()));
        QVERIFY2(client.put(local, "v6.pdf"), qPrintable(client.errorText()));
        QCOMPARE(readFile(m_home + "/v6/v6.pdf"), QByteArray("over IPv6"));
        QVERIFY(server.verbs().contains("EPRT"));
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
        // 550 is the server's refusal of the file, so the request did reach it and did not fail on
        // the client's side.
        QCOMPARE(client.lastCode(), 550);
        QVERIFY(!QFile::exists(local));
        QVERIFY(!client.deleteFile("no-such-file"));
        QVERIFY(client.isConnected());
        // The upload after two refusals proves more than isConnected(): replies and commands must
        // still be in step for it to succeed.
        QVERIFY(writeFile(local, "x"));
        QVERIFY(client.put(local, "after.txt"));
        QCOMPARE(readFile(m_home + "/after.txt"), QByteArray("x"));
    }

    void failedConnectionsAndLogins_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << true << "zle";
        // The password is right in this row, so the closed port alone can make open() fail.
        QTest::newRow("nothing listens") << false << "tajne";
    }

    void failedConnectionsAndLogins()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, password);
        FtpClient client;
        login(client, "jan", password);
        const quillor::test::RefusedPort closed;
        if (!reachable)
            client.setHost(closed.address());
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
        // Sent as it stands, this name would reach the server as two DELE commands. The client has
        // to refuse it before anything is written, so the server sees no DELE at all.
        QVERIFY(!client.deleteFile("a.pdf\r\nDELE b.pdf"));
        QVERIFY(client.isConnected());
        QVERIFY(!m_server->verbs().contains("DELE"));

        FtpClient injected;
        login(injected, "jan\r\nSITE x", "tajne");
        QVERIFY(!injected.open());
        // The one USER is from the first client's login; the second client's name must never reach
        // the server.
        QCOMPARE(m_server->verbs().count("USER"), 1);
    }

    // The worker's loop may be told to end while an exchange waits; the
    // exchange still completes, and the loop ends after it.
    void completesWhenTheLoopIsToldToEnd()
    {
        const QString local = m_dir.filePath("late.pdf");
        QVERIFY(writeFile(local, "late"));
        // The address is read before the work in the thread begins, so the lambda reaches the
        // server through its socket alone.
        const QString host = m_server->host();
        bool stored = false;
        QVERIFY(quillor::test::runInThreadLoop([&] {
            FtpClient client;
            client.setHost(host);
            client.setUser("jan");
            client.setPassword("tajne");
            // The exit comes before open(), so the login and the upload both run while the loop
            // has already been told to end.
            QThread::currentThread()->exit(0);
            stored = client.open() && client.put(local, "late.pdf");
        }));
        QVERIFY(stored);
        QCOMPARE(readFile(m_home + "/late.pdf"), QByteArray("late"));
    }

    // Data that came before the reader was attached fills the socket's
    // buffer; the download must still go on to its end.
    void fetchesDataBufferedBeforeTheReply()
    {
        QProcess peer;
        // Errors from the script go to the test's own error output, where a failure can be
        // understood.
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start(QString::fromLatin1(quillor::test::kSystemPython),
                   {quillor::test::sourceDir() + "/tests/support/ftp_eager_data.py"});
        QVERIFY(peer.waitForReadyRead(10000));
        const QByteArray line = peer.readLine().trimmed();
        // The script's first line is PORT and a number; mid(5) below skips the word and its blank.
        QVERIFY(line.startsWith("PORT "));

        FtpClient client;
        client.setHost("127.0.0.1:" + QString::fromLatin1(line.mid(5)));
        client.setUser("jan");
        client.setPassword("tajne");
        client.setTimeout(5000);
        QVERIFY2(client.open(), qPrintable(client.errorText()));
        const QString local = m_dir.filePath("eager.bin");
        QVERIFY2(client.get("eager.bin", local), qPrintable(client.errorText()));
        // One MiB of a and then one of b: a download that stopped early, or lost the part buffered
        // first, would differ.
        QCOMPARE(readFile(local), QByteArray(1 << 20, 'a') + QByteArray(1 << 20, 'b'));
        client.quit();
        QVERIFY(peer.waitForFinished(10000));
    }

    // A server may end an idle connection with a last reply of its own
    // (421); the next login must not take that reply for its greeting.
    void reopensAfterTheServerHungUp()
    {
        // The peer lives in the test's own thread, so its lambdas run only while the client, or
        // QTRY_VERIFY, processes events.
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        int logins = 0;
        connect(&peer, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = peer.nextPendingConnection();
            // True for the first connection alone; the second login is served normally.
            const bool hangUp = ++logins == 1;
            s->write("220 ready\r\n");
            connect(s, &QTcpSocket::readyRead, s, [s, hangUp] {
                // Several commands may arrive at once and a line may arrive in part; an unfinished
                // line stays in the buffer until the next readyRead.
                while (s->canReadLine()) {
                    const QByteArray verb = s->readLine().left(4);
                    // 230 in answer to USER means logged in without a password, so the client goes
                    // straight on to TYPE.
                    s->write(verb == "USER" ? "230 in\r\n" : verb == "TYPE" ? "200 set\r\n" : "221 bye\r\n");
                    if (verb == "TYPE" && hangUp) {
                        s->write("421 idle too long\r\n");
                        s->disconnectFromHost();
                    }
                }
            });
        });

        FtpClient client;
        client.setHost(QStringLiteral("127.0.0.1:%1").arg(peer.serverPort()));
        QVERIFY(client.open());
        // The hang-up arrives after open() has returned, so events must be processed until the
        // client notices it.
        QTRY_VERIFY(!client.isConnected());
        QVERIFY2(client.open(), qPrintable(client.errorText()));
        QCOMPARE(logins, 2);
    }

    // A server that accepts the connection and then says nothing.
    void timesOutWithoutProgress()
    {
        // The listening socket is enough for the connection to succeed, but nothing ever sends the
        // 220 greeting that open() waits for.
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
