#include "ServerProcess.h"
#include "common/passwd.h"
#include "tests/support/RawProtocolClient.h"

#include <QtTest>

#include <csignal>

using namespace quillor;

namespace {

// One request on a fresh connection, as a workstation makes it: greeting,
// request, answer.
QByteArray ask(quint16 port, const QByteArray &request)
{
    test::RawProtocolClient client(port);
    if (!Unscramble(client.greeting()).startsWith("Quillor Server"))
        return {};
    return client.ask(request);
}

} // namespace

class TestServiceMode : public QObject
{
    Q_OBJECT

private slots:
    // Under a service manager the service runs, tells it ready once it
    // listens (a workstation started right after finds the port open),
    // answers the protocol, and on SIGTERM stops the worker cleanly: the log
    // is written and notices that could not be mailed are kept for the next
    // start.
    void runsAndStopsOnSigterm()
    {
        test::ServerProcess server;
        server.writeConfig();
        QVERIFY(server.start({}, true));
        QTRY_VERIFY_WITH_TIMEOUT(server.notifications().contains(QStringLiteral("READY=1")), 10000);

        const QByteArray answer = ask(server.port(), "__X__");
        QCOMPARE(answer, "__Y__\t" + QFile::encodeName(server.folder()) + "/missing/none.fdb\tSYSDBA\thaslo123");

        ::kill(static_cast<pid_t>(server.process().processId()), SIGTERM);
        QVERIFY(server.waitFinished());
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
        QVERIFY(server.notifications().contains(QStringLiteral("STOPPING=1")));
        const QByteArray log = server.readFile(QStringLiteral(".log"));
        QVERIFY(log.contains("Server started"));
        QVERIFY(log.contains("Server stopped"));
        QVERIFY(log.indexOf("Server started") < log.indexOf("Server stopped"));
        // The unreachable database raised a notice the refusing mail server
        // never took; it is saved for the next run.
        QVERIFY(server.readFile(QStringLiteral(".adm")).contains("bazy danych."));
    }

    void missingConfigurationEndsTheService()
    {
        test::ServerProcess server;
        QVERIFY(server.start({}, true));
        QVERIFY(server.waitFinished());
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QVERIFY(server.notifications().contains(QStringLiteral("STOPPING=1")));
    }
};

QTEST_GUILESS_MAIN(TestServiceMode)
#include "tst_servicemode.moc"
