#include "common/db/Database.h"
#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/passwd.h"
#include "common/text/Cp1250.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillor;

namespace {

using Run = test::ProgramRun;

Run dbinit(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    return test::runProgram(test::binDir() + QStringLiteral("/quillor-dbinit"), args, env);
}

QProcessEnvironment withAdminPassword(const QString &password)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLOR_ADMIN_PASSWORD"), password);
    return env;
}

// HASLO of the administrator and the number of BINSY rows.
QPair<QByteArray, qint64> inspect(const QString &path, const QString &password = QString())
{
    db::Database database;
    database.setConnectionString(path);
    database.setUser(QStringLiteral("SYSDBA"));
    database.setPassword(password);
    database.connect();
    db::Transaction tr(database);
    db::Query q(tr, QStringLiteral("select HASLO, (select count(*) from BINSY) from SYSUSER where SYSID=1"));
    q.execute();
    if (!q.next())
        throw db::DbError(QStringLiteral("no administrator"));
    return {q.field(0).toBytes(), q.field(1).toInt()};
}

} // namespace

class TestDbInit : public QObject
{
    Q_OBJECT

private slots:
    void createsRefusesAndOverwrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/quillor.fdb"));

        Run r = dbinit({path}, withAdminPassword(QStringLiteral("pierwsze hasło")));
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(inspect(path), qMakePair(Scramble(toCp1250(QStringLiteral("PIERWSZE HASŁO"))), qint64(4)));
        // The first login is named, and where its password is kept, never the password.
        QVERIFY2(r.output.contains(QStringLiteral("logs in as ADMINISTRATOR with the password from "
                                                  "QUILLOR_ADMIN_PASSWORD")),
                 qPrintable(r.output));
        QVERIFY(!r.output.contains(QStringLiteral("pierwsze")));
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());

        r = dbinit({path}, withAdminPassword(QStringLiteral("drugie")));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains(QStringLiteral("already exists")), qPrintable(r.output));
        QCOMPARE(inspect(path).first, Scramble(toCp1250(QStringLiteral("PIERWSZE HASŁO"))));

        // The password from a file named by an option, over the environment.
        const QString secretFile = dir.filePath(QStringLiteral("admin.txt"));
        QVERIFY(test::writeFile(secretFile, "z pliku\n"));
        r = dbinit({QStringLiteral("--overwrite"), QStringLiteral("--admin-password-file"), secretFile, path},
                   withAdminPassword(QStringLiteral("drugie")));
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(inspect(path).first, Scramble("Z PLIKU"));
        QVERIFY2(r.output.contains(QStringLiteral("ADMINISTRATOR with the password from the first line of ") + secretFile),
                 qPrintable(r.output));
    }

    void adminPasswordFromInstallationSettings()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("quillor-install.ini"));
        QVERIFY(test::writeFile(ini, "StdAdminPassword=Ustawienie 9\r\n"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QUILLOR_ADMIN_PASSWORD"));
        env.insert(QStringLiteral("QUILLOR_INSTALL_INI"), ini);
        const QString path = dir.filePath(QStringLiteral("q.fdb"));
        const Run r = dbinit({path}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(inspect(path).first, Scramble("USTAWIENIE 9"));
        QVERIFY2(r.output.contains(QStringLiteral("the password from StdAdminPassword in ") + ini), qPrintable(r.output));
    }

    void onAServer()
    {
        QVERIFY2(test::FirebirdServer::isInstalled(), "firebird3.0-server is missing: run scripts/install-deps");
        test::FirebirdServer server;
        const QString cs = server.connectionString(server.dataPath(QStringLiteral("quillor.fdb")));
        QProcessEnvironment env = withAdminPassword(QStringLiteral("na serwerze"));
        env.insert(QStringLiteral("QUILLOR_DB_PASSWORD"), server.password());

        Run r = dbinit({cs}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(inspect(cs, server.password()), qMakePair(Scramble("NA SERWERZE"), qint64(4)));

        r = dbinit({cs}, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains(QStringLiteral("already exists")), qPrintable(r.output));

        env.insert(QStringLiteral("QUILLOR_DB_PASSWORD"), QStringLiteral("wrong"));
        r = dbinit({server.connectionString(server.dataPath(QStringLiteral("other.fdb")))}, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains(QStringLiteral("user name and password are not defined")), qPrintable(r.output));
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("adminPassword");
        QTest::addColumn<QString>("message");
        QTest::newRow("no administrator password") << QStringList{} << QString() << "No administrator password";
        QTest::newRow("missing tool file") << QStringList{"--pdftk", "/nonexistent/pdftk"} << "x"
                                           << "/nonexistent/pdftk not found";
        // Port 1 on the loopback: nothing listens, the connection is refused at once.
        QTest::newRow("refused connection") << QStringList{"127.0.0.1/1:/tmp/quillor-none.fdb"} << "x"
                                            << "Cannot create the database 127.0.0.1/1:/tmp/quillor-none.fdb";
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, adminPassword);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("empty.ini"));
        QProcessEnvironment env = withAdminPassword(adminPassword);
        env.insert(QStringLiteral("QUILLOR_INSTALL_INI"), ini);
        const QString path = dir.filePath(QStringLiteral("q.fdb"));
        if (args.isEmpty() || !args.last().contains(QLatin1Char(':')))
            args << path;
        const Run r = dbinit(args, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains(message), qPrintable(r.output));
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestDbInit)
#include "tst_dbinit.moc"
