/*
 * Starts a ServiceServer over a WorkerServiceBackend and talks to it through the real client
 * classes on a loopback connection. One test checks the database settings that a workstation
 * receives. The other takes a single TerminalSession through first contact, save, log reading, a
 * second first contact and shutdown. Signals carry the answers back, so the tests wait on signal
 * spies while the event loop runs both ends.
 */
#include "common/protocol/TerminalSession.h"
#include "common/protocol/WorkstationExchange.h"
#include "server/worker/WorkerServiceBackend.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillor;
using namespace quillor::protocol;

// The protocol server on the worker's own configuration and log, as the
// terminal and the workstation program meet it.
class TestWorkerService : public QObject
{
    Q_OBJECT

private:
    // Shared by both tests, which each write their own quillor-server.ini before loading it; their
    // logs have separate names.
    QTemporaryDir dir;

    QString writeFile(const QString &name, const QByteArray &bytes) { return test::writeFileIn(dir.path(), name, bytes); }

private slots:
    void defaultsReachTheWorkstation()
    {
        const QString ini = writeFile("quillor-server.ini", "QuillorServer=127.0.0.1:3051\r\nDatabase=srv:/db/q.fdb\r\n");
        qputenv("QUILLOR_INSTALL_INI", writeFile("install.ini", "DefaultDbPassword=z-instalacji\r\n").toLocal8Bit());
        ServerConfig config;
        QVERIFY(ServerConfig::Load(ini, &config));
        // The variable is needed just while Load runs: the password it leads to is kept in the
        // loaded configuration.
        qunsetenv("QUILLOR_INSTALL_INI");
        ServerLog log(dir.filePath("ws"));
        WorkerServiceBackend backend(config, ini, log, [] {});
        ServiceServer server(backend);
        // Port 0 lets the system pick a free one, read back through serverPort(); the port in the
        // ini is not used for listening here.
        QVERIFY(server.startListening("0"));

        WorkstationExchange exchange;
        QSignalSpy answered(&exchange, &WorkstationExchange::answered);
        exchange.start("127.0.0.1", server.serverPort());
        QVERIFY(answered.wait(5000));
        // The ini gives neither user nor password: SYSDBA is the default user, and the password
        // comes from the install file.
        QCOMPARE(answered.first(), (QVariantList{"srv:/db/q.fdb", "SYSDBA", "z-instalacji"}));
    }

    void terminalSavesWhileServerKeepsItsValues()
    {
        const QString ini = writeFile("quillor-server.ini",
                                      "QuillorServer=127.0.0.1:4000\r\nDatabase=old\r\nDBUser=U\r\nDBPassword=secret\r\n");
        ServerConfig config;
        QVERIFY(ServerConfig::Load(ini, QString(), &config));
        ServerLog log(dir.filePath("ts"));
        log.Log("Server started"); // the first line of a short log is never shown
        int stops = 0;
        // The stop callback just counts, so the shutdown command can be observed without ending
        // the test.
        WorkerServiceBackend backend(config, ini, log, [&] { ++stops; });
        ServiceServer server(backend);
        QVERIFY(server.startListening("0"));

        TerminalSession terminal;
        terminal.setServer("127.0.0.1", server.serverPort());
        QStringList edited = config.values;
        edited[0] = "new";
        terminal.setFieldSource([&] { return edited; });
        QSignalSpy params(&terminal, &TerminalSession::paramsReceived);
        QSignalSpy logText(&terminal, &TerminalSession::logReceived);
        QSignalSpy saved(&terminal, &TerminalSession::saveAnswered);

        QVERIFY(terminal.connectToServer());
        // The log text comes after the parameters in the first exchange, which is why params is
        // read below without a wait of its own.
        QVERIFY(logText.wait(5000));
        QCOMPARE(terminal.serverPassword(), QStringLiteral("secret"));
        QCOMPARE(params.first().at(0).toStringList(), config.values);
        // The same session object is reused for each command, so the previous connection must be
        // closed before the next one.
        QTRY_VERIFY(terminal.isClosed());

        terminal.setPending(TerminalSession::Command::Save);
        QVERIFY(terminal.connectToServer());
        QVERIFY(saved.wait(5000));
        QCOMPARE(saved.first().at(0).toString(), QStringLiteral("Parametry konfiguracyjne zostały zmienione."));
        ServerConfig written;
        QVERIFY(ServerConfig::Load(ini, QString(), &written));
        QCOMPARE(written.values, edited);
        // The port is not among the edited values, so saving must carry it over from the existing
        // file.
        QCOMPARE(written.port, QStringLiteral("4000"));
        QTRY_VERIFY(terminal.isClosed());

        // The log text read next carries the notice just raised: GETLOG flushes first.
        terminal.setPending(TerminalSession::Command::ReadLog);
        QVERIFY(terminal.connectToServer());
        // Waits for a further signal; last() is then the new text, as the spy still holds the one
        // from the first exchange.
        QVERIFY(logText.wait(5000));
        QVERIFY(logText.last().at(0).toString().contains("] Zapisano nową wersję parametrów startowych serwera.\r\n"));
        QTRY_VERIFY(terminal.isClosed());

        // A new first exchange still gets the values the server started with.
        terminal.clearServerPassword();
        QVERIFY(terminal.connectToServer());
        QVERIFY(params.wait(5000));
        // The file already says new, but the running server answers from the configuration it
        // loaded, so old is expected.
        QCOMPARE(params.last().at(0).toStringList()[0], QStringLiteral("old"));
        QTRY_VERIFY(terminal.isClosed());

        terminal.setPending(TerminalSession::Command::Shutdown);
        QVERIFY(terminal.connectToServer());
        QTRY_COMPARE(stops, 1);
    }
};

QTEST_GUILESS_MAIN(TestWorkerService)
#include "tst_workerservice.moc"
