#include "common/db/DbError.h"
#include "common/db/FirebirdClient.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillor::db;

// One process loads one client library for good, so the cases run in order.
class TestFirebirdClient : public QObject
{
    Q_OBJECT

private slots:
    void candidatesInOrder()
    {
        QCOMPARE(defaultClientLibraries(), (QStringList{"libfbclient.so.2", "libgds.so"}));

        QTemporaryDir dir;
        const QString notALibrary = dir.filePath("libfbclient.so.2");
        QVERIFY(quillor::test::writeFile(notALibrary, "not an ELF file"));
        QString error;
        QVERIFY(!loadFirebirdClient({"libquillor-no-such-client.so", notALibrary}, &error));
        QVERIFY2(error.contains("libquillor-no-such-client.so") && error.contains(notALibrary), qPrintable(error));
        QCOMPARE(loadedFirebirdClient(), QString());

        // A copy at a path of its own, as a program carries one.
        const QString installed = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2";
        const QString copy = dir.filePath("copy/libfbclient.so.2");
        QVERIFY(QDir().mkpath(dir.filePath("copy")));
        QVERIFY(QFile::copy(installed, copy));
        QVERIFY(loadFirebirdClient({"libquillor-no-such-client.so", copy}, &error));
        QCOMPARE(loadedFirebirdClient(), copy);
        QVERIFY(firebirdMaster() != nullptr);

        // Once loaded, the library serves every later request.
        QVERIFY(loadFirebirdClient({"libquillor-no-such-client.so"}, &error));
        QCOMPARE(loadedFirebirdClient(), copy);
    }
};

QTEST_GUILESS_MAIN(TestFirebirdClient)
#include "tst_firebirdclient.moc"
