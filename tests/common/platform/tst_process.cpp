#include "common/platform/Process.h"
#include "common/platform/Shell.h"
#include "common/platform/TempFolder.h"
#include "tests/support/UrlCatcher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace quillor::platform;

class TestProcess : public QObject
{
    Q_OBJECT
private slots:
    void argumentsNeverReachAShell()
    {
        const ProcessResult r = runProcess("/bin/echo", {"a;echo b", "$HOME", "*"}, 10000);
        QVERIFY(r.succeeded());
        QCOMPARE(r.output, QByteArray("a;echo b $HOME *\n"));
    }

    void exitCodeAndErrorsComeBack()
    {
        const ProcessResult r = runProcess("/bin/sh", {"-c", "echo zle >&2; exit 3"}, 10000);
        QVERIFY(r.started);
        QVERIFY(!r.succeeded());
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.errors, QByteArray("zle\n"));
    }

    void missingProgramDoesNotStart()
    {
        const ProcessResult r = runProcess("/nonexistent/pdftk", {}, 10000);
        QVERIFY(!r.started);
        QVERIFY(!r.errorText.isEmpty());
    }

    void timeLimitKillsTheProgram()
    {
        const ProcessResult r = runProcess("/bin/sleep", {"30"}, 100);
        QVERIFY(r.started);
        QVERIFY(r.timedOut);
        QVERIFY(!r.succeeded());
    }

    void tempFolderIsPrivateAndRepairedWhenOpenedUp()
    {
        QTemporaryDir parent;
        qputenv("QUILLOR_TEMP_DIR", parent.path().toLocal8Bit());
        const QString folder = tempFolder();
        QVERIFY(folder.endsWith(u'/'));
        QVERIFY(QFileInfo(folder).isDir());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        QCOMPARE(st.st_uid, ::geteuid());

        ::chmod(QFile::encodeName(folder).constData(), 0777);
        QCOMPARE(tempFolder(), folder);
        ::stat(QFile::encodeName(folder).constData(), &st);
        QCOMPARE(st.st_mode & 0777, 0700u);
    }

    void tempFolderRefusesAPlantedLink()
    {
        QTemporaryDir parent, elsewhere;
        qputenv("QUILLOR_TEMP_DIR", parent.path().toLocal8Bit());
        QVERIFY(QFile::link(elsewhere.path(), parent.filePath("quillor-tmp")));
        QCOMPARE(tempFolder(), QString());
    }

    void shellOpenHandsFilesAndAddressesToTheDesktop()
    {
        quillor::test::UrlCatcher catcher;
        QVERIFY(shellOpen("/tmp/Wzór Akceptacji.pdf"));
        QVERIFY(shellOpen("https://example.pl/"));
        QCOMPARE(catcher.urls, (QList<QUrl>{QUrl::fromLocalFile("/tmp/Wzór Akceptacji.pdf"),
                                            QUrl("https://example.pl/")}));
    }
};

QTEST_MAIN(TestProcess)
#include "tst_process.moc"
