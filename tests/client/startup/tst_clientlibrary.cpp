#include "client/startup/ClientLibrary.h"
#include "common/db/FirebirdClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quillor;

// The functions run in this order in one process: the library stays loaded
// once a check has loaded it.
class TestClientLibrary : public QObject
{
    Q_OBJECT
    QTemporaryDir m_program;
    QTemporaryDir m_current;
    QString m_previous;

private slots:
    void initTestCase()
    {
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_current.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(m_previous); }

    void noLibraryAndNoCopyFails()
    {
        QVERIFY(!client::CheckClientLibrary({"libbrak-fbclient.so"}, m_program.filePath("libfbclient.so.2")));
        QVERIFY(db::loadedFirebirdClient().isEmpty());
        QVERIFY(!QFile::exists(m_current.filePath("libfbclient.so.2")));
    }

    void theCarriedCopyIsWrittenIntoTheCurrentFolder()
    {
        const QString carried = m_program.filePath("libfbclient.so.2");
        QVERIFY(QFile::copy("/usr/lib/x86_64-linux-gnu/libfbclient.so.2", carried));
        QFile stale(m_current.filePath("libfbclient.so.2")); // an old copy is replaced
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stara kopia");
        stale.close();

        QVERIFY(client::CheckClientLibrary({"libbrak-fbclient.so"}, carried));
        QCOMPARE(db::loadedFirebirdClient(), m_current.filePath("libfbclient.so.2"));
        QCOMPARE(QFileInfo(m_current.filePath("libfbclient.so.2")).size(), QFileInfo(carried).size());
        // A second start finds a library at once.
        QVERIFY(client::CheckClientLibrary());
    }
};

QTEST_GUILESS_MAIN(TestClientLibrary)
#include "tst_clientlibrary.moc"
