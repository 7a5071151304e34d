/*
 * Runs the update check against an FTP server on local folders and judges it by the files left on
 * disk, the notices and the log lines. The table-driven test writes a manifest, a version record
 * and an old download, calls UpdateFetch::check once and compares the results with its row.
 * Another test drives the same check through a running TDMWork by posting it a step message, with
 * its folders given by environment variables. Two more cover a refused connection and an empty
 * host. Each test works in its own temporary folder and gets a fresh log.
 */
#include "server/worker/UpdateFetch.h"

#include "server/worker/fServiceDMWork.h"

#include "tests/support/FtpServer.h"
#include "tests/support/QuietServerLog.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

using namespace quillor;
using quillor::test::FtpServer;
using quillor::test::readFile;
using quillor::test::writeFile;

namespace {

// Differs from both payloads on the FTP server, so a row can tell an untouched file from a
// replaced one.
const QByteArray kStale = "stale download";

} // namespace

class TestUpdateFetch : public QObject
{
    Q_OBJECT

private:
    // Rebuilt by init() before each test function and each data row, so the exact counts of lines
    // and notices below start from zero.
    std::unique_ptr<quillor::test::QuietServerLog> m_log;

private slots:
    void init() { m_log = std::make_unique<quillor::test::QuietServerLog>(); }
    void cleanup() { m_log.reset(); }

    void check_data()
    {
        QTest::addColumn<QByteArray>("localVersion"); // empty: no version file
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QByteArray>("included");     // empty: no such file on the server
        QTest::addColumn<QByteArray>("serverDownload"); // empty: none left
        QTest::addColumn<QByteArray>("clientDownload");
        QTest::addColumn<QByteArray>("versionAfter");

        const QByteArray files = "serverfile=srv.bin\r\nclientfile=cli.bin\r\n";
        // With nothing to compare against, the manifest's versions are recorded and no file is
        // fetched, so the old download stays.
        QTest::newRow("no local version file")
            << QByteArray() << "serverver=2\r\nclientver=3\r\n" + files << QByteArray()
            << kStale << QByteArray() << QByteArray("serverver=2\r\nclientver=3\r\n");
        // The ;kept line must survive, which shows that the record is not rewritten from the two
        // version numbers when nothing changed.
        QTest::newRow("equal versions")
            << QByteArray(";kept\r\nserverver=2\r\nclientver=3\r\n") << "serverver=2\r\nclientver=3\r\n" + files
            << QByteArray() << kStale << QByteArray() << QByteArray(";kept\r\nserverver=2\r\nclientver=3\r\n");
        // Versions are compared for inequality, not order: 9 on disk against 2 in the manifest
        // still fetches the server file, and the record goes down to 2.
        QTest::newRow("differing versions, a lower one too")
            << QByteArray("serverver=9\r\nclientver=1\r\n") << "serverver=2\r\nclientver=3\r\n" + files
            << QByteArray() << QByteArray("SERVER") << QByteArray("CLIENT")
            << QByteArray("serverver=2\r\nclientver=3\r\n");
        // An empty serverver counts as no offer: nothing is fetched although it differs from 1,
        // and the recorded 1 is not blanked.
        QTest::newRow("empty manifest version")
            << QByteArray("serverver=1\r\nclientver=3\r\n") << "serverver=\r\nclientver=3\r\n" + files
            << QByteArray() << kStale << QByteArray() << QByteArray("serverver=1\r\nclientver=3\r\n");
        // The client's version and file name come only from more.txt, so CLIENT can arrive only if
        // the included lines are merged with the manifest's own.
        QTest::newRow("included lines")
            << QByteArray("serverver=1\r\nclientver=1\r\n")
            << QByteArray("INCLUDE=more.txt\r\nserverver=2\r\nserverfile=srv.bin\r\n")
            << QByteArray("clientver=3\r\nclientfile=cli.bin\r\n") << QByteArray("SERVER") << QByteArray("CLIENT")
            << QByteArray("serverver=2\r\nclientver=3\r\n");
        // A failed include must not end the parse: serverver=2 after it still brings SERVER, while
        // clientver equals the recorded 1 and brings nothing.
        QTest::newRow("INCLUDE naming a missing file")
            << QByteArray("serverver=1\r\nclientver=1\r\n")
            << QByteArray("INCLUDE=gone.txt\r\nserverver=2\r\nclientver=1\r\nserverfile=srv.bin\r\n") << QByteArray()
            << QByteArray("SERVER") << QByteArray() << QByteArray("serverver=2\r\nclientver=1\r\n");
        // The server file is missing: its old version stays recorded, so the
        // next check tries again, while the workstation's download counts.
        QTest::newRow("one download fails")
            << QByteArray("serverver=1\r\nclientver=1\r\n")
            << QByteArray("serverver=2\r\nclientver=3\r\nserverfile=gone.bin\r\nclientfile=cli.bin\r\n")
            << QByteArray() << QByteArray() << QByteArray("CLIENT") << QByteArray("serverver=1\r\nclientver=3\r\n");
    }

    void check()
    {
        QFETCH(QByteArray, localVersion);
        QFETCH(QByteArray, manifest);
        QFETCH(QByteArray, included);

        QTemporaryDir dir;
        const QString pub = dir.filePath("root/pub/quillor");
        QVERIFY(QDir().mkpath(pub));
        QVERIFY(writeFile(pub + "/inst-7", manifest));
        QVERIFY(writeFile(pub + "/srv.bin", "SERVER"));
        QVERIFY(writeFile(pub + "/cli.bin", "CLIENT"));
        // Left out when empty, so that the server lacks the file instead of serving one with no
        // content.
        if (!included.isEmpty())
            QVERIFY(writeFile(pub + "/more.txt", included));
        FtpServer ftp;
        ftp.addAccount("upd", "haslo", dir.filePath("root"));
        QVERIFY(ftp.start());

        QVERIFY(QDir().mkpath(dir.filePath("bin")));
        QVERIFY(QDir().mkpath(dir.filePath("tmp")));
        // The order is version record, server download, client download, temporary folder. All
        // four are strings, so a swap would still compile.
        const UpdateFiles files{dir.filePath("bin/quillor-server.ver"), dir.filePath("bin/quillor-server.new"),
                                dir.filePath("bin/quillor-client.new"), dir.filePath("tmp")};
        if (!localVersion.isEmpty())
            QVERIFY(writeFile(files.versionFile, localVersion));
        // Planted in every row. It must remain when no server download is due, be overwritten by a
        // good one, and be gone after a failed one.
        QVERIFY(writeFile(files.serverDownload, kStale));

        UpdateFetch fetch(m_log->log());
        fetch.check({ftp.host(), "upd", "haslo", "inst-7"}, files);

        QTEST(readFile(files.serverDownload), "serverDownload");
        QTEST(readFile(files.clientDownload), "clientDownload");
        QTEST(readFile(files.versionFile), "versionAfter");

        // Built from what is really on disk, server before client, so the row with one failed
        // download expects just the client's notice.
        QStringList expectedNotices;
        if (readFile(files.serverDownload) == "SERVER")
            expectedNotices << "Pobrano nową wersję serwera " + files.serverDownload;
        if (readFile(files.clientDownload) == "CLIENT")
            expectedNotices << "Pobrano nową wersję programu Quillor " + files.clientDownload;
        QCOMPARE(m_log->notices(), expectedNotices);
        QCOMPARE(m_log->lines().size(), expectedNotices.size()); // each notice is a log line too

        // The manifest and any included file may pass through this folder but must not stay there.
        QCOMPARE(QDir(files.tempFolder).entryList(QDir::Files), QStringList());
        // The session has to end with a proper QUIT even in the rows where a file was missing on
        // the server.
        QCOMPARE(ftp.verbs().last(), "QUIT");
        QVERIFY(!fetch.client().isConnected());
    }

    // An installed service has no configuration beside its executable: its
    // version record and downloads go into its state folder, never beside the
    // executable, which its account may not write.
    void installedServiceFetchesIntoItsStateFolder()
    {
        const QFileInfo exe(QCoreApplication::applicationFilePath());
        const QDir programFolder = exe.absoluteDir();
        if (QFileInfo::exists(programFolder.filePath(exe.completeBaseName() + ".ini")))
            QSKIP("a configuration beside the test program makes it a build folder's server");
        QTemporaryDir dir;
        const QString pub = dir.filePath("root/pub/quillor");
        QVERIFY(QDir().mkpath(pub));
        QVERIFY(writeFile(pub + "/inst-7", "serverver=2\r\nclientver=3\r\nserverfile=srv.bin\r\nclientfile=cli.bin\r\n"));
        QVERIFY(writeFile(pub + "/srv.bin", "SERVER"));
        QVERIFY(writeFile(pub + "/cli.bin", "CLIENT"));
        FtpServer ftp;
        ftp.addAccount("upd", "haslo", dir.filePath("root"));
        QVERIFY(ftp.start());

        const QDir state(dir.filePath("state"));
        for (const char *folder : {"config", "log", "state"})
            QVERIFY(QDir().mkpath(dir.filePath(folder)));
        // The configuration is found by the running executable's base name, so the name is derived
        // here and not fixed.
        QVERIFY(writeFile(dir.filePath("config/" + exe.completeBaseName() + ".ini"),
                          "QuillorServer=127.0.0.1:" + QByteArray::number(quillor::test::freePort())
                              + "\r\nDatabase=" + QFile::encodeName(dir.filePath("brak.fdb")) + "\r\n"));
        QVERIFY(writeFile(dir.filePath("install.ini"), "UpdateHost=" + ftp.host().toUtf8()
                              + "\r\nUpdateUser=upd\r\nUpdatePassword=haslo\r\nInstallationId=inst-7\r\n"));
        // Both recorded versions differ from the manifest's 2 and 3, so one check has to fetch
        // both files.
        QVERIFY(writeFile(state.filePath(exe.completeBaseName() + ".ver"), "serverver=1\r\nclientver=1\r\n"));
        const QList<QPair<const char *, QString>> environment{{"QUILLOR_CONFIG_DIR", dir.filePath("config")},
                                                               {"QUILLOR_LOG_DIR", dir.filePath("log")},
                                                               {"QUILLOR_STATE_DIR", state.path()},
                                                               {"QUILLOR_INSTALL_INI", dir.filePath("install.ini")}};
        for (const auto &[variable, value] : environment)
            qputenv(variable, QFile::encodeName(value));
        // Runs on an early return from a failed check too; otherwise later tests in this process
        // would see paths into a deleted folder. The worker is declared after it and so is
        // destroyed while the variables are still set.
        const auto restore = qScopeGuard([&] {
            for (const auto &[variable, value] : environment)
                qunsetenv(variable);
        });

        TDMWork worker;
        worker.CreateWorkerWindow();
        worker.StartWorker();
        // Posted to the worker's window, which must therefore exist first. The check runs once the
        // message is handled, not inside this call.
        platform::postMessage(worker.WorkerWindow(), WM_WORKER_STEP, StepUpdateCheck);
        // Keeps the event loop running until the client file appears. The two comparisons after it
        // read once, so the server file and the version record must be in place by then.
        QTRY_COMPARE(readFile(state.filePath("quillor-client.new")), QByteArray("CLIENT"));
        // The download keeps the executable's full name while the record drops the suffix:
        // tool.exe gives tool.exe.new and tool.ver.
        QCOMPARE(readFile(state.filePath(exe.fileName() + ".new")), QByteArray("SERVER"));
        QCOMPARE(readFile(state.filePath(exe.completeBaseName() + ".ver")), QByteArray("serverver=2\r\nclientver=3\r\n"));
        worker.StopWorker();
        worker.DestroyWorkerWindow();
        for (const QString &beside : {exe.fileName() + ".new", exe.completeBaseName() + ".ver", QString("quillor-client.new")})
            QVERIFY2(!programFolder.exists(beside), qPrintable(beside));
    }

    void unreachableServerChangesNothing()
    {
        QTemporaryDir dir;
        // The temporary folder is the test folder itself, so the listing below would also reveal a
        // leftover temporary file.
        const UpdateFiles files{dir.filePath("quillor-server.ver"), dir.filePath("quillor-server.new"),
                                dir.filePath("quillor-client.new"), dir.path()};
        QVERIFY(writeFile(files.versionFile, "serverver=1\r\nclientver=1\r\n"));
        UpdateFetch fetch(m_log->log());
        const quillor::test::RefusedPort closed;
        fetch.check({closed.address(), "upd", "haslo", "inst-7"}, files);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"quillor-server.ver"});
        QCOMPARE(readFile(files.versionFile), QByteArray("serverver=1\r\nclientver=1\r\n"));
        QVERIFY(m_log->notices().isEmpty());
    }

    void withoutUpdateServerSaysSoOnce()
    {
        QTemporaryDir dir;
        const UpdateFiles files{dir.filePath("quillor-server.ver"), dir.filePath("quillor-server.new"),
                                dir.filePath("quillor-client.new"), dir.path()};
        UpdateFetch fetch(m_log->log());
        // An empty host means no update server is set up. The second call uses the same object,
        // and the pair together may log one line.
        fetch.check({QString(), "upd", "haslo", "inst-7"}, files);
        fetch.check({QString(), "upd", "haslo", "inst-7"}, files);
        QCOMPARE(m_log->lines().size(), 1);
        QVERIFY(m_log->lines().first().contains("UpdateHost"));
        // The missing setting is a plain log line; a notice is reserved for something more, such
        // as a fetched version.
        QVERIFY(m_log->notices().isEmpty());
        QVERIFY(QDir(dir.path()).isEmpty());
    }
};

// Needs no display but still creates the application object, which the executable's path and the
// event loop depend on.
QTEST_GUILESS_MAIN(TestUpdateFetch)
#include "tst_updatefetch.moc"
