// Several workstations on one Firebird server: a database made there by
// quillor-dbinit, a user of its own granted the programs' rights, and the
// road's registration and the worker's poll working as that user.

#include "client/road/Registration.h"
#include "common/BinVersion.h"
#include "common/db/Database.h"
#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/text/Cp1250.h"
#include "server/worker/fServiceDMWork.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/SmtpSink.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillor;

namespace {

using Run = test::ProgramRun;

// The child gets exactly the environment passed in, so each test sets passwords there instead of
// on the command line. The result carries the exit code and the printed output, and the tests
// check both.
Run dbinit(const QStringList &args, const QProcessEnvironment &env)
{
    return test::runProgram(test::binDir() + QStringLiteral("/quillor-dbinit"), args, env);
}

// A run's one signed document, as the signing stage leaves it.
client::Package onePackage(int profile, const QTemporaryDir &dir)
{
    const QString source = dir.filePath(QStringLiteral("zrodlo"));
    const QString work = dir.filePath(QStringLiteral("praca"));
    // mkpath also creates missing parents, so praca needs no entry of its own, and it succeeds on
    // folders that already exist. That lets the same directory serve a second package later on.
    for (const QString &folder : {source, work + QStringLiteral("/Txt"), work + QStringLiteral("/Sign")})
        QDir().mkpath(folder);
    const QString name = QStringLiteral("faktura1.pdf");
    test::writeFile(QDir(source).filePath(name), "%PDF-1.4 faktura");
    test::writeFile(client::textFileOf(work, name), "Faktura 1");
    test::writeFile(client::signatureFileOf(work, name), "SIG");
    client::Package package;
    package.profileId = profile;
    package.description = QStringLiteral("Faktury grudzień");
    package.sourceFolder = source;
    package.workFolder = work;
    package.documents = {{name, QString(), QStringLiteral("klient@firma.pl")}};
    // The package holds paths, not file contents, so the caller's temporary directory has to
    // outlive every use of it.
    return package;
}

// Each call works in its own transaction on the given connection, so the rights that count are
// those of the user who opened it. The first callback always answers true and the second does
// nothing. The outcome comes back by value and stays readable after the transaction object is
// gone.
client::RegistrationResult registerAs(db::Database &database, const client::Package &package)
{
    db::Transaction trn(database);
    return client::registerPackage(trn, package, [] { return true; }, [] {});
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data only supplies rows
// for its namesake. The first test needs a running server; the second works on a local database
// file.
class TestServerDeployment : public QObject
{
    Q_OBJECT

private slots:
    void grantedUserRegistersAndTheWorkerMails()
    {
        // A failed QVERIFY2 returns from the slot at once, so without an installed server the
        // object below is never constructed.
        QVERIFY2(test::FirebirdServer::isInstalled(), "firebird3.0-server is missing: run scripts/install-deps");
        test::FirebirdServer server;
        QTemporaryDir dir;
        const QString cs = server.connectionString(server.dataPath(QStringLiteral("quillor.fdb")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLOR_ADMIN_PASSWORD"), QStringLiteral("admin"));
        // This is the password SYSDBA logs in with further down. Both dbinit runs share the
        // environment: the first creates the database, the second grants on it.
        env.insert(QStringLiteral("QUILLOR_DB_PASSWORD"), server.password());

        Run r = dbinit({cs}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        // A quote in the password must stay part of it.
        const QString password = QStringLiteral("biuro'7 x");
        // The newline ends the line in the file and is not part of the password: the connection
        // below logs in with the bare text.
        const QString passwordFile = test::writeFileIn(dir.path(), QStringLiteral("haslo"), password.toUtf8() + "\n");
        r = dbinit({QStringLiteral("--grant"), QStringLiteral("kasia"), QStringLiteral("--grant-password-file"),
                    passwordFile, cs},
                   env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        // The name was given as kasia and is reported in capitals, since Firebird folds unquoted
        // names to upper case. The later logins therefore use KASIA.
        QVERIFY2(r.output.contains(QStringLiteral("KASIA may use")), qPrintable(r.output));

        // The workstation's road, as the granted user: a profile as the
        // administrator's dialog stores it, then the package.
        auto kasia = test::connectAs(cs, QStringLiteral("KASIA"), password);
        int profile = 0;
        {
            db::Transaction tr(*kasia);
            db::Query q(tr, "insert into ED_CONFIG (SYSID, NAZWA, TRESC_MAILA) values (0, 'Faktury', 'W załączniku faktura.') "
                            "returning SYSID");
            q.execute();
            QVERIFY(q.next());
            // The id is taken from the returned row, not assumed to be the 0 that was inserted,
            // because the package must point at the profile actually stored.
            profile = int(q.field(0).toInt());
            q.close();
            tr.commit();
        }
        const client::RegistrationResult stored = registerAs(*kasia, onePackage(profile, dir));
        QVERIFY2(stored.committed && stored.inserted == 1, qPrintable(stored.error));

        // The dispatch server, as the same user, mails it and marks it sent.
        test::SmtpSink sink;
        // The sink has to be listening before the settings are written, as its host and port go
        // into the SMTPServer line.
        QVERIFY(sink.start());
        const QString base = dir.filePath(QStringLiteral("quillor-server"));
        // The worker is given the base path without the extension, while the settings lie beside
        // it under .ini. The password goes in raw, quote and space included, so this covers its
        // reading from the file too.
        QVERIFY(test::writeFile(base + QStringLiteral(".ini"),
                                toCp1250(QStringList({QStringLiteral("QuillorServer=127.0.0.1:%1").arg(test::freePort()),
                                                      QStringLiteral("Database=") + cs, QStringLiteral("DBUser=KASIA"),
                                                      QStringLiteral("DBPassword=") + password,
                                                      QStringLiteral("SMTPServer=") + sink.hostPort(),
                                                      QStringLiteral("SMTPFrom=biuro@firma.pl")})
                                             .join(QStringLiteral("\r\n"))
                                         + QStringLiteral("\r\n"))));
        QTemporaryDir temp;
        {
            TDMWork worker(TDMWork::Options{base, temp.path()});
            worker.CreateWorkerWindow();
            worker.StartWorker();
            QVERIFY(sink.waitForMessages(1, 30000));
            QCOMPARE(sink.messages().at(0).recipients, QStringList{QStringLiteral("klient@firma.pl")});
            // The message can reach the sink before the worker has finished with the row, so the
            // test waits for the timer to be armed before stopping it. The macro keeps processing
            // events while it waits.
            QTRY_VERIFY_WITH_TIMEOUT(worker.IsTimerArmed(), 20000);
            worker.StopWorker();
            worker.DestroyWorkerWindow();
        }
        // A fresh transaction, begun after the worker has stopped, sees what the worker committed
        // whatever the isolation level.
        db::Transaction tr(*kasia);
        db::Query sent(tr, "select SENDED from ED_DOCS where PACZKA = :p");
        sent.param(QStringLiteral("p")).setInt(stored.packageId);
        sent.execute();
        QVERIFY(sent.next());
        QCOMPARE(sent.field(0).toInt(), 1);
        sent.close();
        tr.commit();
        kasia.reset();

        // A user of the server without the rights is told which one it lacks.
        {
            auto sysdba = test::connectAs(cs, QStringLiteral("SYSDBA"), server.password());
            db::Transaction admin(*sysdba);
            db::Query create(admin, "create user OBCY password 'obcy'");
            create.execute();
            // Firebird carries out user management at commit, so OBCY can log in only after this.
            admin.commit();
        }
        auto stranger = test::connectAs(cs, QStringLiteral("OBCY"), QStringLiteral("obcy"));
        // The profile id is a valid one and the package has the same content as the one accepted
        // before, which leaves the missing rights as the reason for the refusal.
        const client::RegistrationResult refused = registerAs(*stranger, onePackage(profile, dir));
        QCOMPARE(refused.inserted, 0);
        QVERIFY2(refused.error.contains(QStringLiteral("no permission")), qPrintable(refused.error));
    }

    // Only a plain name reaches a statement; SYSDBA needs no grant.
    void grantRefusesNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("statement") << QStringLiteral("x; drop table ED_DOCS") << QStringLiteral("not a plain name");
        QTest::newRow("quoted") << QStringLiteral("\"Kasia\"") << QStringLiteral("not a plain name");
        // Firebird 3 allows names of up to 31 characters, so 32 is the shortest length that is too
        // long.
        QTest::newRow("too long") << QString(32, u'k') << QStringLiteral("not a plain name");
        // Written in lower case, so the check has to recognise the name regardless of case.
        QTest::newRow("SYSDBA") << QStringLiteral("sysdba") << QStringLiteral("SYSDBA has every right");
    }

    void grantRefusesNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLOR_ADMIN_PASSWORD"), QStringLiteral("admin"));
        const QString path = dir.filePath(QStringLiteral("q.fdb"));
        // The database is created first, so that the failure of the next run comes from the name
        // and not from a missing file.
        QCOMPARE(dbinit({path}, env).exitCode, 0);
        const Run r = dbinit({QStringLiteral("--grant"), name, path}, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains(message), qPrintable(r.output));
    }
};

// The guiless main sets up a QCoreApplication, enough for timers and processes without a display.
// The moc include has to follow the class, because Q_OBJECT is used in a source file here.
QTEST_GUILESS_MAIN(TestServerDeployment)
#include "tst_serverdeployment.moc"
