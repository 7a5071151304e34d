#include "common/db/Database.h"
#include "common/db/DbError.h"
#include "common/db/EventListener.h"
#include "common/db/QueueEvents.h"
#include "common/db/Schema.h"
#include "common/db/Transaction.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QtTest>

#include <atomic>

using namespace quillor;
using namespace quillor::db;

namespace {

const QByteArray kDocs = kDocumentsQueuedEvent;
const QByteArray kFtp = kFtpQueuedEvent;

// What a listener heard within the time, gathered on this thread as the
// owner of a listener does it: woken from Firebird's thread, it takes what
// arrived. A wait that the connection ended shows as "ended".
QList<QByteArray> heard(EventListener &events, const std::atomic<int> &wakes, int timeoutMs, int seenWakes = 0)
{
    QList<QByteArray> out;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (wakes.load() > seenWakes) {
            seenWakes = wakes.load();
            try {
                out += events.takeArrived();
            } catch (const DbError &) {
                out.append("ended");
                return out;
            }
            if (!out.isEmpty())
                return out;
        }
        QTest::qWait(10);
    }
    return out;
}

void post(Database &db, const char *name, bool commit)
{
    Transaction tr(db);
    postQueueEvent(tr, name);
    if (commit)
        tr.commit();
    else
        tr.rollback();
}

} // namespace

class TestEventListener : public QObject
{
    Q_OBJECT

private slots:
    // The workstation that posts is another process; with the embedded
    // engine the two meet in the lock folder's shared memory.
    void embeddedEventFromAnotherProcess()
    {
        test::TestDatabase tdb;
        std::atomic<int> wakes{0};
        EventListener events(tdb.db(), {kDocs, kFtp}, [&wakes] { ++wakes; });
        heard(events, wakes, 300); // whatever the engine counted before this test

        post(tdb.db(), kFtpQueuedEvent, false);
        QCOMPARE(heard(events, wakes, 500), QList<QByteArray>());

        QProcess peer;
        peer.start(test::binDir() + "/quillor-test-dbpeer", {tdb.path(), "post", kDocumentsQueuedEvent});
        QVERIFY2(peer.waitForFinished(60000), qPrintable(peer.errorString()));
        QVERIFY2(peer.exitCode() == 0, peer.readAllStandardError().constData());
        QCOMPARE(heard(events, wakes, 10000), QList<QByteArray>{kDocs});

        // Posted in a row: each name arrives, however the deliveries fall.
        post(tdb.db(), kFtpQueuedEvent, true);
        post(tdb.db(), kDocumentsQueuedEvent, true);
        post(tdb.db(), kFtpQueuedEvent, true);
        QSet<QByteArray> both;
        for (int i = 0; i < 3 && both.size() < 2; ++i) {
            for (const QByteArray &name : heard(events, wakes, 5000))
                both.insert(name);
        }
        QCOMPARE(both, (QSet<QByteArray>{kFtp, kDocs}));
    }

    // Through a server the events come on a connection of their own; when
    // the server goes, the wait ends and says so, and disconnecting the
    // database ends a listener that is still waiting.
    void serverEventsAndTheirEnd()
    {
        if (!test::FirebirdServer::isInstalled())
            QSKIP("no Firebird server installed");
        test::FirebirdServer server;
        CreateOptions options;
        options.connectionString = server.connectionString(server.dataPath("events.fdb"));
        options.user = server.user();
        options.password = server.password();
        options.adminPassword = test::TestDatabase::adminPassword();
        createDatabase(options);
        const auto attach = [&] {
            auto db = std::make_unique<Database>();
            db->setConnectionString(options.connectionString);
            db->setUser(options.user);
            db->setPassword(options.password);
            db->connect();
            return db;
        };
        auto listening = attach();
        auto posting = attach();
        std::atomic<int> wakes{0};
        auto events = std::make_unique<EventListener>(*listening, QList<QByteArray>{kDocs, kFtp}, [&wakes] { ++wakes; });
        heard(*events, wakes, 300);

        post(*posting, kFtpQueuedEvent, true);
        QCOMPARE(heard(*events, wakes, 5000), QList<QByteArray>{kFtp});
        post(*posting, kDocumentsQueuedEvent, false);
        QCOMPARE(heard(*events, wakes, 500), QList<QByteArray>());

        server.kill();
        QCOMPARE(heard(*events, wakes, 10000), QList<QByteArray>{"ended"});
        posting.reset();
        listening.reset(); // the listener outlives its database quietly
        QCOMPARE(events->takeArrived(), QList<QByteArray>());
        events.reset();

        // A database that is not connected cannot be listened to.
        Database closed;
        QVERIFY_THROWS_EXCEPTION(DbError, EventListener(closed, {kDocs}, [] {}));
    }
};

QTEST_GUILESS_MAIN(TestEventListener)
#include "tst_eventlistener.moc"
