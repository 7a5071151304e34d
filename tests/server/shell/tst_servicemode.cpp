#include "ServerProcess.h"

#include <QtTest>

#include <csignal>

using namespace quillor;

class TestServiceMode : public QObject
{
    Q_OBJECT

private slots:
    // Under a service manager the service runs, tells it ready, answers the
    // protocol, and on SIGTERM stops the worker cleanly: the log is written
    // and notices that could not be mailed are kept for the next start.
    void runsAndStopsOnSigterm()
    {
        test::ServerProcess server;
        server.writeConfig();
        QVERIFY(server.start({}, true));
        QVERIFY(server.waitListening());
        QTRY_VERIFY_WITH_TIMEOUT(server.notifications().contains(QStringLiteral("READY=1")), 10000);

        const QByteArray answer = test::askServer(server.port(), "__X__");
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
