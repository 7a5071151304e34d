// The service protocol against the real server program: saves that load back
// whole after a restart, refused line breaks, answers to clients that end
// their side at once, and a crowd connecting while the server is held up.
#include "ServerProcess.h"
#include "common/passwd.h"
#include "common/protocol/ServiceServer.h"
#include "common/text/Cp1250.h"
#include "tests/support/RawProtocolClient.h"

#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

using namespace quillor;

namespace {

// One message on a fresh connection, in the given pieces `pauseMs` apart.
QByteArray ask(quint16 port, const QList<QByteArray> &pieces, int pauseMs = 0)
{
    test::RawProtocolClient client(port);
    if (!Unscramble(client.greeting()).startsWith("Quillor Server"))
        return {};
    return client.ask(pieces, pauseMs);
}

QByteArray ask(quint16 port, const QByteArray &message)
{
    return ask(port, QList<QByteArray>{message});
}

// The fields as a message body, each preceded by a TAB.
QByteArray body(const QByteArrayList &fields)
{
    return '\t' + fields.join('\t');
}

QByteArrayList thirteen()
{
    return {"srv:/db/q.fdb", "QUSER", "dbpw", "smtp.example.pl", "mailer", "mpw", "Biuro",
            "faktury@example.pl", "adm.example.pl", "admuser", "apw", "Administrator", "admin@example.pl"};
}

// Sends SIGCONT when it goes, so that a failed check leaves no stopped server behind.
class StoppedProcess
{
public:
    explicit StoppedProcess(qint64 pid)
        : m_pid(static_cast<pid_t>(pid))
    {
        ::kill(m_pid, SIGSTOP);
    }
    ~StoppedProcess() { resume(); }
    StoppedProcess(const StoppedProcess &) = delete;
    StoppedProcess &operator=(const StoppedProcess &) = delete;

    void resume()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
        m_pid = 0;
    }

private:
    pid_t m_pid;
};

} // namespace

class TestServiceProtocol : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::ServerProcess> server;

private slots:
    void init()
    {
        server = std::make_unique<test::ServerProcess>();
        server->writeConfig();
        QVERIFY(server->start({}, true));
        QVERIFY(server->waitListening());
    }

    void cleanup()
    {
        server.reset();
    }

    // Saved through the protocol, loaded by the restarted server: GETPARAMS
    // gives back exactly the bytes that were sent.
    void savedValuesLoadBackWhole_data()
    {
        QTest::addColumn<QByteArrayList>("fields");
        QTest::addColumn<int>("pieces");
        QByteArrayList polish = thirteen();
        polish[6] = toCp1250(u" Biuro Łódź ");
        polish[2] = "  ";
        QTest::newRow("Polish letters, blanks at the ends") << polish << 1;
        // A network that delivers the first fields 400 ms before the rest.
        QTest::newRow("two pieces 400 ms apart") << thirteen() << 2;
        QByteArrayList longField = thirteen();
        longField[6] = QByteArray(9800, 'n');
        QTest::newRow("field of 9,800 characters") << longField << 1;
        // NUL bytes where the chain byte is an asterisk: a run of asterisks
        // inside the scrambled block.
        QByteArrayList stars = thirteen();
        const QByteArray before = "Database=" + stars[0] + "\r\nDBUser=" + stars[1] + "\r\nDBPassword=";
        stars[2] = char(Scramble(before).back() ^ '*') + QByteArray(60, '\0');
        QTest::newRow("password of NUL bytes") << stars << 1;
        QByteArrayList bytes = thirteen();
        bytes[10].clear();
        for (int b = 0; b < 256; ++b) {
            if (b != '\t' && b != '\r' && b != '\n')
                bytes[10] += char(b);
        }
        QTest::newRow("every byte but TAB, CR and LF") << bytes << 1;
    }
    void savedValuesLoadBackWhole()
    {
        QFETCH(QByteArrayList, fields);
        QFETCH(int, pieces);
        const QByteArray message = "SAVEPARAMS" + body(fields);
        const qsizetype cut = pieces == 1 ? message.size() : message.indexOf("\tsmtp");
        QList<QByteArray> sent{message.first(cut)};
        if (cut < message.size())
            sent << message.sliced(cut);
        QCOMPARE(ask(server->port(), sent, 400), QByteArray("SAVEPARAMS_OK"));
        QVERIFY(server->restart());
        QCOMPARE(ask(server->port(), "GETPARAMS"), "RETRPARAMS" + body(fields));
        QCOMPARE(ask(server->port(), "__X__"), "__Y__" + body(fields.mid(0, 3)));
    }

    void lineBreaksAreRefused()
    {
        const QByteArray loaded = ask(server->port(), "GETPARAMS");
        QVERIFY(loaded.startsWith("RETRPARAMS\t"));
        const QByteArray file = server->readFile(QStringLiteral(".ini"));
        const struct
        {
            int field;
            QByteArray key;
            QByteArray value;
        } cases[] = {
            {0, "Database", "x\r\nDBUser=INJECTED\r\nAdmSMTPServer=attacker.invalid"},
            {5, "SMTPPassword", "pass\rword"},
            {12, "AdmSMTPFrom", "admin@example.pl\n"},
        };
        for (const auto &c : cases) {
            QByteArrayList fields = loaded.sliced(11).split('\t');
            fields[c.field] = c.value;
            QCOMPARE(ask(server->port(), "SAVEPARAMS" + body(fields)),
                     "SAVEPARAMS_" + toCp1250(u"Nie mogę zapisać zmiany parametrów do pliku konfiguracyjnego. Wartość pola ")
                         + c.key + toCp1250(u" zawiera znak końca wiersza."));
            QCOMPARE(server->readFile(QStringLiteral(".ini")), file);
        }
        QVERIFY(server->restart());
        QCOMPARE(ask(server->port(), "GETPARAMS"), loaded);
    }

    // A client that sends its message and ends its side at once gets its
    // answer; the end also ends the wait of a SAVEPARAMS with fewer fields,
    // which is then refused.
    void answersBeforeTheHalfClose()
    {
        const QByteArray database = QFile::encodeName(server->folder()) + "/missing/none.fdb";
        for (int i = 0; i < 10; ++i) {
            test::RawProtocolClient client(server->port());
            client.greeting();
            client.socket.write(Scramble("__X__"));
            client.halfClose();
            QCOMPARE(client.answer(), "__Y__\t" + database + "\tSYSDBA\thaslo123");
            QTRY_COMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
        }

        const QByteArray loaded = ask(server->port(), "GETPARAMS");
        const QByteArray file = server->readFile(QStringLiteral(".ini"));
        test::RawProtocolClient client(server->port());
        client.greeting();
        client.socket.write(Scramble("SAVEPARAMS\tdb\tusr\tpw"));
        client.halfClose();
        // Well within the wait for the missing TABs, had the end not ended
        // it; what came is refused whole, not saved with empty fields.
        QVERIFY(client.answer(3000).startsWith("SAVEPARAMS_Nie mo"));
        QCOMPARE(server->readFile(QStringLiteral(".ini")), file);
        QVERIFY(server->restart());
        QCOMPARE(ask(server->port(), "GETPARAMS"), loaded);
    }

    // Workstations starting together while the server's thread is busy (here:
    // stopped) are held by the kernel's backlog and greeted once it goes on.
    // They come from ten machines (loopback addresses), each under the cap.
    void crowdIsHeldUntilAccepted()
    {
        const int crowd = std::min(300, protocol::SystemListenBacklog());
        StoppedProcess stopped(server->process().processId());
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < crowd; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            test::bindSource(*sockets.back(), QHostAddress(QStringLiteral("127.0.1.%1").arg(1 + i % 10)));
            sockets.back()->connectToHost(QHostAddress::LocalHost, server->port());
        }
        const auto count = [&](const std::function<bool(QTcpSocket &)> &test) {
            return int(std::count_if(sockets.begin(), sockets.end(), [&](const auto &s) { return test(*s); }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(count([](QTcpSocket &s) { return s.state() == QAbstractSocket::ConnectedState; }),
                                  crowd, 10000);
        stopped.resume();
        const qint64 greeting = Scramble("Quillor Server").size() + 2;
        QTRY_COMPARE_WITH_TIMEOUT(count([&](QTcpSocket &s) { return s.bytesAvailable() >= greeting; }), crowd, 20000);
        for (const auto &s : sockets)
            QVERIFY(Unscramble(s->readAll()).startsWith("Quillor Server"));
    }
};

QTEST_GUILESS_MAIN(TestServiceProtocol)
#include "tst_serviceprotocol.moc"
