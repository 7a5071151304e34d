// A workstation killed in the middle of a registration, and the start after
// it: nothing stored twice, nothing lost.
#include "client/road/Registration.h"
#include "client/road/RegistrationJournal.h"

#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "tests/client/road/RoadFixture.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QtTest>

using namespace quillor;
using namespace quillor::client;
using quillor::test::readFile;
using quillor::test::writeFile;

namespace {

constexpr int kProfile = test::RegistrationFixture::kProfile; // the registrar's too

} // namespace

class TestRegistrationJournal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::RegistrationFixture> m_f;

    // A signed document as the signing stage leaves it.
    void addDocument(const QString &name, const QByteArray &pdf = {})
    {
        writeFile(QDir(m_f->source).filePath(name), pdf.isEmpty() ? "%PDF-1.4 " + name.toUtf8() : pdf);
        writeFile(textFileOf(m_f->work, name), "Faktura " + name.toUtf8());
        writeFile(signatureFileOf(m_f->work, name), "SIG");
    }

    // The registrar stopped at `point` and killed there, as a workstation dies.
    bool killAt(const QString &point, const QStringList &names)
    {
        QProcess registrar;
        registrar.start(test::binDir() + "/quillor-test-registrar",
                        QStringList{m_f->db.path(), m_f->source, m_f->work, point} + names);
        QByteArray said;
        while (!said.contains('\n') && registrar.waitForReadyRead(30000))
            said += registrar.readAllStandardOutput();
        registrar.kill(); // SIGKILL: nothing of the program runs after it
        registrar.waitForFinished(10000);
        if (said.trimmed() != point.toUtf8()) {
            qWarning("registrar said %s: %s", said.constData(), registrar.readAllStandardError().constData());
            return false;
        }
        return true;
    }

    JournalSettlement settle()
    {
        db::Transaction trn(m_f->db.db());
        return settleJournals(trn, m_f->work);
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

    // Killed after the commit: the next start removes the stored documents'
    // files, but not a document printed under a stored one's name since, nor
    // one that was not in the package.
    void killedAfterTheCommit()
    {
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            addDocument(name);
        QVERIFY(killAt("committed", {"a.pdf", "b.pdf"}));
        QCOMPARE(m_f->count("select count(*) from ED_DOCS"), 2);
        QCOMPARE(test::filesIn(m_f->source), (QStringList{"a.pdf", "b.pdf", "c.pdf"}));
        QCOMPARE(pendingJournals(m_f->work).size(), 1);
        writeFile(QDir(m_f->source).filePath("b.pdf"), "%PDF-1.4 wydrukowany po awarii");

        const JournalSettlement settled = settle();
        QVERIFY2(settled.error.isEmpty() && settled.databaseError.isEmpty(),
                 qPrintable(settled.error + settled.databaseError));
        QCOMPARE(settled.finished, 1);
        QCOMPARE(settled.dropped, 0);
        QCOMPARE(test::filesIn(m_f->source), (QStringList{"b.pdf", "c.pdf"}));
        QCOMPARE(readFile(QDir(m_f->source).filePath("b.pdf")), "%PDF-1.4 wydrukowany po awarii");
        QCOMPARE(test::filesIn(m_f->work + "/Txt"), QStringList{"c.txt"});
        QCOMPARE(test::filesIn(m_f->work + "/Sign"), QStringList{"c.pdf.sig"});
        QVERIFY(pendingJournals(m_f->work).isEmpty());
        QCOMPARE(m_f->count("select count(*) from ED_DOCS"), 2);

        // The next run stores what is left, and nothing a second time.
        addDocument("b.pdf", "%PDF-1.4 wydrukowany po awarii");
        db::Transaction trn(m_f->db.db());
        Package next{kProfile, "Następna", m_f->source, m_f->work, {{"b.pdf", "KL", "jan@firma.pl"}, {"c.pdf", "KL", "jan@firma.pl"}}};
        QVERIFY(registerPackage(trn, next, {}, {}).committed);
        QCOMPARE(m_f->count("select count(*) from ED_DOCS where PLIK='a.pdf'"), 1);
        QCOMPARE(m_f->count("select count(*) from ED_DOCS where PLIK='c.pdf'"), 1);
        QCOMPARE(m_f->count("select count(*) from ED_DOCS"), 4);
        QVERIFY(test::filesIn(m_f->source).isEmpty());
        QCOMPARE(settle().finished, 0);
    }

    // Killed inside the transaction: nothing was stored, so every file stays
    // for the next run, and no journal was left to settle.
    void killedBeforeTheCommit()
    {
        for (const char *name : {"a.pdf", "b.pdf"})
            addDocument(name);
        QVERIFY(killAt("inserting", {"a.pdf", "b.pdf"}));
        QCOMPARE(m_f->count("select count(*) from ED_PACZKI"), 0);
        QCOMPARE(m_f->count("select count(*) from ED_DOCS"), 0);
        QVERIFY(pendingJournals(m_f->work).isEmpty());
        const JournalSettlement settled = settle();
        QCOMPARE(settled.finished + settled.dropped, 0);
        QCOMPARE(test::filesIn(m_f->source), (QStringList{"a.pdf", "b.pdf"}));
        QCOMPARE(test::filesIn(m_f->work + "/Txt").size(), 2);
    }

    // The journal is on disk before the commit: a commit that the database
    // refuses leaves it, and every file, for the next start, which finds no
    // package and drops it.
    void refusedCommitLeavesItsJournal()
    {
        for (const char *sql : {"create exception ODMOWA 'zatwierdzenie odrzucone'",
                                "create trigger ODMOWA_COMMIT on transaction commit as begin if (exists("
                                "select 1 from ED_PACZKI where NAZWA='Odmowa')) then exception ODMOWA; end"}) {
            db::Transaction trn(m_f->db.db());
            db::Query(trn, sql).execute();
            trn.commit();
        }
        for (const char *name : {"a.pdf", "b.pdf"})
            addDocument(name);
        db::Transaction trn(m_f->db.db());
        const Package refused{kProfile, "Odmowa", m_f->source, m_f->work,
                              {{"a.pdf", "KL", "jan@firma.pl"}, {"b.pdf", "KL", "jan@firma.pl"}}};
        const RegistrationResult r = registerPackage(trn, refused, {}, {});
        QVERIFY(!r.committed);
        QVERIFY2(r.error.contains("ODMOWA"), qPrintable(r.error));
        QCOMPARE(pendingJournals(m_f->work), QStringList{journalPath(m_f->work, r.packageId)});
        QCOMPARE(test::filesIn(m_f->source), (QStringList{"a.pdf", "b.pdf"}));

        const JournalSettlement settled = settle();
        QCOMPARE(settled.dropped, 1);
        QCOMPARE(m_f->count("select count(*) from ED_PACZKI"), 0);
        QCOMPARE(test::filesIn(m_f->source), (QStringList{"a.pdf", "b.pdf"}));
        QCOMPARE(test::filesIn(m_f->work + "/Txt").size(), 2);
        QCOMPARE(test::filesIn(m_f->work + "/Sign").size(), 2);
    }

    // Journals of packages that the database does not hold: one whose commit
    // never happened, one cut short while it was written, and what a write
    // left under its temporary name. All go; the documents stay.
    void journalsOfPackagesNotStoredAreDropped()
    {
        const QString name = "faktura 1\n\tźdźbło.pdf";
        addDocument(name);
        const QString pdf = QDir(m_f->source).filePath(name);
        RegistrationJournal journal{999, {{name, pdf, textFileOf(m_f->work, name), signatureFileOf(m_f->work, name),
                                           fileIdentity(pdf)}}};
        QString error;
        QVERIFY2(writeJournal(journalPath(m_f->work, 999), journal, &error), qPrintable(error));
        const std::optional<RegistrationJournal> back = readJournal(journalPath(m_f->work, 999));
        QVERIFY(back);
        QCOMPARE(back->packageId, 999);
        QCOMPARE(back->documents.size(), 1);
        QCOMPARE(back->documents[0].name, name);
        QCOMPARE(back->documents[0].pdf, pdf);
        QCOMPARE(back->documents[0].pdfIdentity, journal.documents[0].pdfIdentity);

        QVERIFY(writeJournal(journalPath(m_f->work, 1000), journal));
        const QByteArray whole = readFile(journalPath(m_f->work, 1000));
        QVERIFY(writeFile(journalPath(m_f->work, 1000), whole.left(whole.size() - 7)));
        QVERIFY(!readJournal(journalPath(m_f->work, 1000)));
        QVERIFY(writeFile(journalPath(m_f->work, 1001) + ".part", whole.left(20)));
        QCOMPARE(pendingJournals(m_f->work).size(), 2);

        const JournalSettlement settled = settle();
        QCOMPARE(settled.dropped, 2);
        QCOMPARE(settled.finished, 0);
        QVERIFY(test::filesIn(m_f->work).isEmpty());
        QCOMPARE(test::filesIn(m_f->source), QStringList{name});
        QCOMPARE(test::filesIn(m_f->work + "/Txt").size(), 1);
    }

    // A stored PDF that cannot be removed (a file of /proc, even for root)
    // keeps its journal, so that the next start tries again rather than
    // store it a second time.
    void storedPdfThatStaysKeepsItsJournal()
    {
        const QString pdf = "/proc/self/cmdline";
        RegistrationJournal journal{5, {{"cmdline", pdf, textFileOf(m_f->work, "cmdline"), signatureFileOf(m_f->work, "cmdline"),
                                         fileIdentity(pdf)}}};
        const QString path = journalPath(m_f->work, 5);
        QVERIFY(writeJournal(path, journal));
        const QString left = removeStoredFiles(journal, path);
        QVERIFY2(left.contains(pdf), qPrintable(left));
        QVERIFY(QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestRegistrationJournal)
#include "tst_registrationjournal.moc"
