#include "server/shell/ServerCommandLine.h"
#include "server/shell/SystemdService.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

using namespace quillor;

Q_DECLARE_METATYPE(quillor::RunMode)
Q_DECLARE_METATYPE(quillor::ServiceAction)

namespace {

QString serverProgram()
{
    return QDir(test::binDir()).filePath(QStringLiteral("quillor-server"));
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runServer(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(serverProgram(), arguments);
    Run run;
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QProcessEnvironment environmentWithUnitFolder(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLOR_SYSTEMD_UNIT_DIR"), folder);
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    return environment;
}

} // namespace

class TestServerCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void runMode_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<RunMode>("mode");
        QTest::newRow("none") << QStringList{} << RunMode::Service;
        QTest::newRow("only separators") << QStringList{"-/ \\"} << RunMode::Service;
        QTest::newRow("SERVER") << QStringList{"SERVER"} << RunMode::ServerWindow;
        QTest::newRow("/server") << QStringList{"/server"} << RunMode::ServerWindow;
        QTest::newRow("\\SERVER") << QStringList{"\\SERVER"} << RunMode::ServerWindow;
        QTest::newRow(" -server") << QStringList{" -server"} << RunMode::ServerWindow;
        QTest::newRow("--terminal") << QStringList{"--terminal"} << RunMode::Terminal;
        QTest::newRow("second ignored") << QStringList{"TERMINAL", "SERVER"} << RunMode::Terminal;
        QTest::newRow("server1") << QStringList{"server1"} << RunMode::Usage;
        QTest::newRow("servers") << QStringList{"-servers"} << RunMode::Usage;
        QTest::newRow("blank after") << QStringList{"SERVER "} << RunMode::Usage;
        QTest::newRow("/INSTALL") << QStringList{"/INSTALL"} << RunMode::Service;
        QTest::newRow("install bare") << QStringList{"install"} << RunMode::Service;
        QTest::newRow("-uninstall") << QStringList{"-uninstall"} << RunMode::Service;
        QTest::newRow("other") << QStringList{"x", "/INSTALL"} << RunMode::Usage;
    }

    void runMode()
    {
        QFETCH(QStringList, arguments);
        QFETCH(RunMode, mode);
        QCOMPARE(RunModeFor(arguments), mode);
    }

    // The framework acts only on a real switch, wherever it stands.
    void serviceAction_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<ServiceAction>("action");
        QTest::newRow("none") << QStringList{} << ServiceAction::Run;
        QTest::newRow("/INSTALL") << QStringList{"/INSTALL"} << ServiceAction::Install;
        QTest::newRow("-install") << QStringList{"-install"} << ServiceAction::Install;
        QTest::newRow("bare word") << QStringList{"INSTALL"} << ServiceAction::Run;
        QTest::newRow("double minus") << QStringList{"--install"} << ServiceAction::Run;
        QTest::newRow("second position") << QStringList{"", "/UnInstall"} << ServiceAction::Uninstall;
    }

    void serviceAction()
    {
        QFETCH(QStringList, arguments);
        QFETCH(ServiceAction, action);
        QCOMPARE(ServiceActionFor(arguments), action);
    }

    void usageOnStandardOutput()
    {
        const Run run = runServer({QStringLiteral("server1")}, QProcessEnvironment::systemEnvironment());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("Quillor Server/Terminal\nUruchom z parametrem /SERVER lub /TERMINAL\n"));
        QVERIFY(run.err.isEmpty());
    }

    void installAndUninstall()
    {
        QTemporaryDir folder;
        const QProcessEnvironment environment = environmentWithUnitFolder(folder.path());
        const QString unitPath = folder.filePath(QStringLiteral("quillor-server.service"));
        const QString wantsLink = folder.filePath(QStringLiteral("multi-user.target.wants/quillor-server.service"));

        Run run = runServer({QStringLiteral("/install")}, environment);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.isEmpty());
        QFile unit(unitPath);
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QByteArray text = unit.readAll();
        const QString program = QFileInfo(serverProgram()).canonicalFilePath();
        QVERIFY(text.contains("\nExecStart=\"" + program.toUtf8() + "\"\n"));
        QVERIFY(text.contains("\nRestart=on-failure\n"));
        QVERIFY(text.contains("\nType=notify\n"));
        QVERIFY(!text.contains("PrivateTmp"));
        QCOMPARE(QFileInfo(wantsLink).symLinkTarget(), unitPath);

        run = runServer({QStringLiteral("-UNINSTALL")}, environment);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFileInfo::exists(unitPath));
        QVERIFY(!QFileInfo(wantsLink).isSymLink());

        // Nothing left to remove is a failure the user is told about.
        run = runServer({QStringLiteral("-UNINSTALL")}, environment);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.err.isEmpty());
    }

    void installIntoMissingFolderFails()
    {
        QTemporaryDir folder;
        const Run run = runServer({QStringLiteral("/INSTALL")},
                                  environmentWithUnitFolder(folder.filePath(QStringLiteral("missing/deeper"))));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains("Nie mogę zainstalować"));
    }

    // The service manager itself must read the unit as meant, for a program
    // in a folder whose name holds what its unit syntax treats specially.
    void managerAcceptsTheUnit()
    {
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        QVERIFY2(!analyze.isEmpty(), "systemd-analyze (package systemd) is missing");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("my 100% $x"));
        QVERIFY(QDir().mkpath(folder));
        const QString program = QDir(folder).filePath(QStringLiteral("quillor-server"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));

        // The manager checks that the command exists, not the folder.
        const QByteArray text = systemd::UnitFileText(program);
        QVERIFY(text.contains("\nWorkingDirectory=" + QFile::encodeName(folder).replace('%', "%%") + "\n"));

        const QString unitPath = dir.filePath(QStringLiteral("quillor-server.service"));
        QFile unit(unitPath);
        QVERIFY(unit.open(QIODevice::WriteOnly));
        unit.write(text);
        unit.close();
        QProcess verify;
        verify.start(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), unitPath});
        QVERIFY(verify.waitForFinished(30000));
        const QByteArray complaints = verify.readAllStandardError() + verify.readAllStandardOutput();
        QVERIFY2(complaints.isEmpty(), complaints.constData());
        QCOMPARE(verify.exitCode(), 0);
    }

    void pathTheManagerRefusesIsNotInstalled_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::newRow("line break") << QStringLiteral("/opt/a\nExecStartPre=/bin/x/quillor-server");
        QTest::newRow("quote") << QStringLiteral("/opt/a\"b/quillor-server");
        QTest::newRow("apostrophe") << QStringLiteral("/opt/a'b/quillor-server");
        QTest::newRow("backslash") << QStringLiteral("/opt/a\\b/quillor-server");
    }

    void pathTheManagerRefusesIsNotInstalled()
    {
        QFETCH(QString, executable);
        QTemporaryDir folder;
        QString error;
        QVERIFY(!systemd::InstallUnit(folder.path(), executable, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    void startedByHandEndsWithMessage()
    {
        QTemporaryDir folder;
        const Run run = runServer({}, environmentWithUnitFolder(folder.path()));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains("systemd"));
    }
};

QTEST_GUILESS_MAIN(TestServerCommandLine)
#include "tst_servercommandline.moc"
