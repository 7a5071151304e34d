// The start's check of the Firebird client library: the system's, or else the
// copy carried beside the program, written into the current folder. Each case
// runs the check in a fresh process, so that none depends on another having
// loaded a library, and the carried copy is the system's own, wherever the
// loader finds it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <link.h>

namespace {

const QString kName = QStringLiteral("libfbclient.so.2");

// Where the loader finds the client library; empty when it does not.
QString systemClientLibrary()
{
    void *handle = dlopen("libfbclient.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return {};
    link_map *map = nullptr;
    QString path;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        path = QFileInfo(QString::fromLocal8Bit(map->l_name)).canonicalFilePath();
    dlclose(handle);
    return path;
}

struct Start
{
    int exitCode = -1;
    QString loaded;
};

Start startIn(const QString &folder, const QString &system, const QString &carried)
{
    QProcess probe;
    probe.setWorkingDirectory(folder);
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quillor-test-clientlibraryprobe"),
                {system, carried});
    if (!probe.waitForFinished(30000))
        return {};
    return {probe.exitCode(), QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed()};
}

} // namespace

class TestClientLibrary : public QObject
{
    Q_OBJECT

private slots:
    void noLibraryAndNoCopyFails()
    {
        QTemporaryDir program, current;
        const Start start = startIn(current.path(), QStringLiteral("libbrak-fbclient.so"), program.filePath(kName));
        QCOMPARE(start.exitCode, 1);
        QVERIFY(!QFile::exists(QDir(current.path()).filePath(kName)));
    }

    void theSystemsLibraryIsTakenFirst()
    {
        QTemporaryDir program, current;
        const Start start = startIn(current.path(), kName, program.filePath(kName));
        QCOMPARE(start.exitCode, 0);
        QVERIFY(!QFile::exists(QDir(current.path()).filePath(kName)));
    }

    void theCarriedCopyReplacesAStaleOneInTheCurrentFolder()
    {
        const QString system = systemClientLibrary();
        QVERIFY2(!system.isEmpty(), "the loader finds no Firebird client library");
        QTemporaryDir program, current;
        const QString carried = program.filePath(kName);
        QVERIFY(QFile::copy(system, carried));
        const QString written = QDir(current.path()).filePath(kName);
        QFile stale(written);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stara kopia");
        stale.close();

        const Start start = startIn(current.path(), QStringLiteral("libbrak-fbclient.so"), carried);
        QCOMPARE(start.exitCode, 0);
        QCOMPARE(QFileInfo(start.loaded).canonicalFilePath(), QFileInfo(written).canonicalFilePath());
        QCOMPARE(QFileInfo(written).size(), QFileInfo(carried).size());
        // The next start, over the copy the first one wrote, loads it again.
        QCOMPARE(startIn(current.path(), QStringLiteral("libbrak-fbclient.so"), carried).exitCode, 0);
        QCOMPARE(QFileInfo(written).size(), QFileInfo(carried).size());
    }
};

QTEST_GUILESS_MAIN(TestClientLibrary)
#include "tst_clientlibrary.moc"
