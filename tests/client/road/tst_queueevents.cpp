// The road tells the dispatch server of new rows: a queue event posted in
// the transaction that adds them reaches a listener on the same database
// when it commits, and never when it rolls back.
#include "client/road/Registration.h"
#include "client/road/Routes.h"

#include "common/db/Query.h"
#include "common/db/QueueEvents.h"
#include "common/db/Transaction.h"
#include "tests/client/road/QueueEventListener.h"
#include "tests/client/road/RoadFixture.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

using namespace quillor;
using namespace quillor::client;
using quillor::test::writeFile;

namespace {

constexpr int kProfile = test::RegistrationFixture::kProfile;
// Delivery is quick; a listener that hears nothing waits this long to be sure.
constexpr int kDeliveryMs = 10000;
constexpr int kSilenceMs = 1500;

const QByteArray kDocs = db::kDocumentsQueuedEvent;
const QByteArray kFtp = db::kFtpQueuedEvent;

} // namespace

class TestQueueEvents : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::RegistrationFixture> m_f;

    QString path(const QString &name) const { return m_f->dir.filePath(name); }

    Package package(const QStringList &names) const
    {
        Package p;
        p.profileId = kProfile;
        p.description = "Faktury";
        p.sourceFolder = m_f->source;
        p.workFolder = m_f->work;
        for (const QString &name : names) {
            writeFile(QDir(p.sourceFolder).filePath(name), "%PDF-1.4 " + name.toUtf8());
            writeFile(textFileOf(p.workFolder, name), "Faktura");
            writeFile(signatureFileOf(p.workFolder, name), "SIG");
            p.documents.append({name, "KL", "jan@firma.pl"});
        }
        return p;
    }

private slots:
    void init()
    {
        m_f = std::make_unique<test::RegistrationFixture>();
    }

    void cleanup()
    {
        m_f.reset();
    }

    void registrationAnnouncesItsDocuments()
    {
        test::QueueEventListener listener(m_f->db, {kDocs, kFtp});
        db::Transaction trn(m_f->db.db());
        QVERIFY(registerPackage(trn, package({"a.pdf", "b.pdf"}), {}, {}).committed);
        QCOMPARE(listener.take(kDeliveryMs), (QMap<QByteArray, int>{{kDocs, 1}}));

        // Cancelled before the commit: the rows and the event are rolled back alike.
        int asked = 0;
        const RegistrationResult cancelled =
            registerPackage(trn, package({"c.pdf", "d.pdf"}), [&asked] { return ++asked <= 1; }, {});
        QVERIFY(!cancelled.committed);
        QCOMPARE(cancelled.inserted, 1);
        QVERIFY(listener.take(kSilenceMs).isEmpty());
    }

    void ftpQueueAnnouncesItsRowsAtTheCommit()
    {
        test::QueueEventListener listener(m_f->db, {kDocs, kFtp});
        QVERIFY(writeFile(path("a.pdf"), "%PDF-1.4 a"));
        db::Transaction trnFtp(m_f->db.db());
        queueForFtp(trnFtp, kProfile, path("a.pdf"));
        queueForFtp(trnFtp, kProfile, path("a.pdf"));
        QVERIFY(listener.take(kSilenceMs).isEmpty()); // nothing before the commit
        trnFtp.commit();
        const QMap<QByteArray, int> posted = listener.take(kDeliveryMs);
        QCOMPARE(posted.keys(), QList<QByteArray>{kFtp});
        QVERIFY(posted.value(kFtp) >= 1);

        queueForFtp(trnFtp, kProfile, path("a.pdf"));
        trnFtp.rollback();
        QVERIFY(listener.take(kSilenceMs).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQueueEvents)
#include "tst_queueevents.moc"
