#include "common/db/Database.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace quillor;
using namespace quillor::db;

namespace {

std::unique_ptr<QProcess> startPeer(const QStringList &args, const QProcessEnvironment &env)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->start(test::binDir() + QStringLiteral("/quillor-test-dbpeer"), args);
    return p;
}

// Exit code 0 and what the peer printed, or its error text.
QString finish(QProcess &p)
{
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("peer failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString readHere(Database &db, const QString &klient)
{
    Transaction tr(db);
    Query q(tr, QStringLiteral("select OPIS from ED_KLIENCI where KLIENT=:k"));
    q.param(0).setText(klient);
    q.execute();
    return q.next() ? q.field(0).toText() : QStringLiteral("<no row>");
}

} // namespace

// The dispatch server and the workstation open one embedded file at the same
// time; each process here keeps its attachment while the other works.
class TestSharedEmbedded : public QObject
{
    Q_OBJECT

private slots:
    void twoProcessesShareOneFile()
    {
        test::TestDatabase tdb; // attached for the whole test
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString polish = QStringLiteral("Zażółć gęślą jaźń");

        auto writer = startPeer({tdb.path(), "write", "OTHER", polish}, env);
        QCOMPARE(finish(*writer), QString());
        QCOMPARE(readHere(tdb.db(), "OTHER"), polish);

        {
            Transaction tr(tdb.db());
            Query q(tr, QStringLiteral("insert into ED_KLIENCI (KLIENT, OPIS) values ('HERE', :o)"));
            q.param(0).setText(polish + QStringLiteral(" – tu"));
            q.execute();
            tr.commit();
        }
        auto reader = startPeer({tdb.path(), "read", "HERE"}, env);
        QCOMPARE(finish(*reader), polish + QStringLiteral(" – tu"));
    }

    // Processes that start together build their Firebird root together.
    void peersRacingForANewRoot()
    {
        test::TestDatabase tdb;
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLOR_FIREBIRD_ROOT"), dir.filePath(QStringLiteral("cache/firebird-root")));
        std::vector<std::unique_ptr<QProcess>> peers;
        for (int i = 0; i < 4; ++i)
            peers.push_back(startPeer({tdb.path(), "write", QStringLiteral("P%1").arg(i), "x"}, env));
        for (auto &p : peers)
            QCOMPARE(finish(*p), QString());
        Transaction tr(tdb.db());
        Query q(tr, QStringLiteral("select count(*) from ED_KLIENCI where KLIENT starting with 'P'"));
        q.execute();
        QVERIFY(q.next());
        QCOMPARE(q.field(0).toInt(), 4);
        QCOMPARE(QDir(dir.filePath(QStringLiteral("cache"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"firebird-root"}); // no half-built folders left behind
    }
};

QTEST_GUILESS_MAIN(TestSharedEmbedded)
#include "tst_sharedembedded.moc"
