// Storing a run's signed documents as one package: the rows, the stored
// bytes, and which local files go when.
#include "client/road/Registration.h"

#include "common/BinVersion.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "tests/client/road/RoadFixture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

using namespace quillor;
using namespace quillor::client;
using quillor::test::readFile;
using quillor::test::writeFile;

namespace {

constexpr int kProfile = 7;

// A document's bytes of a given size that start as a PDF does; `tag` tells them apart.
QByteArray pdfBytes(qsizetype size, char tag)
{
    QByteArray bytes = "%PDF-1.4\n%" + QByteArray(1, tag) + "\n";
    bytes += QByteArray(size - bytes.size(), tag);
    return bytes;
}

} // namespace

class TestRegistration : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TestDatabase> m_db;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_source;
    QString m_work;

    // A signed document as the signing stage leaves it: the PDF in the source
    // folder, its text in Txt/, its signature in Sign/.
    PackageDocument addDocument(const QString &name, const QByteArray &text = "Faktura",
                                const QByteArray &pdf = {}, const QByteArray &signature = "SIG")
    {
        writeFile(QDir(m_source).filePath(name), pdf.isEmpty() ? pdfBytes(500, name.at(0).toLatin1()) : pdf);
        writeFile(textFileOf(m_work, name), text);
        writeFile(signatureFileOf(m_work, name), signature);
        return {name, QStringLiteral("KL-") + name.left(1), name.left(1) + QStringLiteral("@firma.pl")};
    }

    QStringList filesOf(const QString &name) const
    {
        return {QDir(m_source).filePath(name), textFileOf(m_work, name), signatureFileOf(m_work, name)};
    }
    int filesLeft(const QString &name) const
    {
        int n = 0;
        for (const QString &f : filesOf(name))
            n += QFileInfo::exists(f) ? 1 : 0;
        return n;
    }

    Package package(const QList<PackageDocument> &documents) const
    {
        Package p;
        p.profileId = kProfile;
        p.description = "Faktury maj";
        p.sourceFolder = m_source;
        p.workFolder = m_work;
        p.documents = documents;
        return p;
    }

    RegistrationResult run(const Package &p, const std::function<bool()> &running = [] { return true; },
                           int *storedCount = nullptr)
    {
        db::Transaction trn(m_db->db());
        return registerPackage(trn, p, running, [storedCount] {
            if (storedCount)
                ++*storedCount;
        });
    }

    int count(const QString &sql)
    {
        db::Transaction trn(m_db->db());
        db::Query q(trn, sql);
        q.execute();
        return q.next() ? int(q.field(0).toInt()) : -1;
    }

private slots:
    void init()
    {
        m_db = std::make_unique<test::TestDatabase>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_source = m_dir->filePath("zrodlo");
        m_work = m_dir->filePath("praca");
        for (const QString &folder : {m_source, m_work + "/Txt", m_work + "/Sign"})
            QVERIFY(QDir().mkpath(folder));
        db::Transaction trn(m_db->db());
        db::Query q(trn, "insert into ED_CONFIG (SYSID, NAZWA) values (:a, 'Faktury')");
        q.param("a").setInt(kProfile);
        q.execute();
        trn.commit();
    }

    void cleanup()
    {
        m_db.reset();
        m_dir.reset();
    }

    void fileNames()
    {
        QCOMPARE(textFileOf("/w", "FV 1.2006.pdf"), "/w/Txt/FV 1.2006.txt");
        QCOMPARE(textFileOf("/w", "bez"), "/w/Txt/bez.txt");
        QCOMPARE(signatureFileOf("/w", "FV1.pdf"), "/w/Sign/FV1.pdf.sig");
    }

    // The package and its rows as stored; the local files go after the commit.
    void storesThePackage()
    {
        const QByteArray pdf = pdfBytes(120000, 'a');
        const QByteArray signature(4000, '\x5a');
        const QByteArray text = "Faktura \xa3\xf3" "d\x9f \xbf abc 12\r\n"; // Łódź ż in code page 1250
        const QList<PackageDocument> docs{addDocument("a.pdf", text, pdf, signature), addDocument("b.pdf")};
        Package p = package(docs);
        p.description = "Faktury maj   ";
        int stored = 0;
        const RegistrationResult r = run(p, [] { return true; }, &stored);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.committed);
        QCOMPARE(r.inserted, 2);
        QCOMPARE(stored, 2);

        db::Transaction trn(m_db->db());
        db::Query pack(trn, "select SYSID, PROFIL, NAZWA from ED_PACZKI");
        pack.execute();
        QVERIFY(pack.next());
        QCOMPARE(pack.field(0).toInt(), r.packageId);
        QCOMPARE(pack.field(1).toInt(), kProfile);
        QCOMPARE(pack.field(2).toText(), "Faktury maj   ");

        db::Query q(trn, "select PACZKA, KLIENT, PLIK, TXTVERSION, BINVERSION, MAIL, SENDED from ED_DOCS order by SYSID");
        q.execute();
        QVERIFY(q.next());
        QCOMPARE(q.field(0).toInt(), r.packageId);
        QCOMPARE(q.field(1).toInt(), 0);
        QCOMPARE(q.field(2).toText(), "a.pdf");
        QCOMPARE(q.field(3).toBytes(), QByteArray("FAKTURA LOD\x9f Z ABC 12\r\n"));
        const QByteArray bin = q.field(4).toBytes();
        QCOMPARE(bin.size(), 124004);
        QCOMPARE(bin.left(4), QByteArray::fromHex("C0D40100"));
        const auto unpacked = UnpackBinVersion(bin);
        QVERIFY(unpacked);
        QCOMPARE(unpacked->pdf, pdf);
        QCOMPARE(unpacked->signature, signature);
        QCOMPARE(q.field(5).toText(), "a@firma.pl");
        QCOMPARE(q.field(6).toInt(), 0);
        QVERIFY(q.next());
        QCOMPARE(q.field(2).toText(), "b.pdf");
        QVERIFY(!q.next());

        QCOMPARE(filesLeft("a.pdf"), 0);
        QCOMPARE(filesLeft("b.pdf"), 0);
    }

    // The key of the visible customer with the symbol in upper case; 0 without one.
    void customerKey()
    {
        const int visible = test::addCustomer(m_db->db(), "KL-A", "a@firma.pl");
        test::addCustomer(m_db->db(), "KL-B", "b@firma.pl", {}, 0);
        QList<PackageDocument> docs{addDocument("a.pdf"), addDocument("b.pdf"), addDocument("c.pdf")};
        docs[0].symbol = "kl-a";
        docs[2].symbol = "";
        QVERIFY(run(package(docs)).committed);
        db::Transaction trn(m_db->db());
        db::Query q(trn, "select KLIENT from ED_DOCS order by SYSID");
        q.execute();
        QList<qint64> keys;
        while (q.next())
            keys << q.field(0).toInt();
        QCOMPARE(keys, (QList<qint64>{visible, 0, 0}));
    }

    // The third document has no signature: the two before it are stored and
    // their files gone, the rest stays on disk, and the clerk is told why.
    void failureKeepsWhatWasStored()
    {
        const QList<PackageDocument> docs{addDocument("a.pdf"), addDocument("b.pdf"), addDocument("c.pdf"),
                                          addDocument("d.pdf")};
        QVERIFY(QFile::remove(signatureFileOf(m_work, "c.pdf")));
        const RegistrationResult r = run(package(docs));
        QVERIFY(r.committed);
        QCOMPARE(r.inserted, 2);
        QVERIFY2(r.error.contains(QDir::toNativeSeparators(signatureFileOf(m_work, "c.pdf"))), qPrintable(r.error));
        QCOMPARE(count("select count(*) from ED_DOCS"), 2);
        QCOMPARE(count("select count(*) from ED_PACZKI"), 1);
        QCOMPARE(filesLeft("a.pdf"), 0);
        QCOMPARE(filesLeft("b.pdf"), 0);
        QCOMPARE(filesLeft("c.pdf"), 2);
        QCOMPARE(filesLeft("d.pdf"), 3);
    }

    // A database error is reported the same way: an address too long for its column.
    void databaseErrorKeepsWhatWasStored()
    {
        QList<PackageDocument> docs{addDocument("a.pdf"), addDocument("b.pdf")};
        docs[1].address = QString(1001, u'm');
        const RegistrationResult r = run(package(docs));
        QVERIFY(r.committed);
        QCOMPARE(r.inserted, 1);
        QVERIFY(!r.error.isEmpty());
        QCOMPARE(count("select count(*) from ED_DOCS"), 1);
        QCOMPARE(filesLeft("a.pdf"), 0);
        QCOMPARE(filesLeft("b.pdf"), 3);
    }

    // A stored PDF that stays in the source folder would be mailed again by the
    // next run, so the clerk hears of it. A file of /proc cannot be removed, even by root.
    void storedPdfThatStaysIsReported()
    {
        const QString name = "cmdline";
        QVERIFY(writeFile(textFileOf(m_work, name), "Faktura"));
        QVERIFY(writeFile(signatureFileOf(m_work, name), "SIG"));
        Package p = package({{name, "KL-1", "a@firma.pl"}});
        p.sourceFolder = "/proc/self";
        const RegistrationResult r = run(p);
        QVERIFY(r.committed);
        QCOMPARE(r.inserted, 1);
        QVERIFY2(r.error.contains("/proc/self/cmdline"), qPrintable(r.error));
        QVERIFY(!QFileInfo::exists(textFileOf(m_work, name)));
        QVERIFY(!QFileInfo::exists(signatureFileOf(m_work, name)));
    }

    // Cancelled after the first document: nothing is kept and no file goes.
    void cancellingRollsBack()
    {
        const QList<PackageDocument> docs{addDocument("a.pdf"), addDocument("b.pdf"), addDocument("c.pdf")};
        int asked = 0;
        const RegistrationResult r = run(package(docs), [&asked] { return ++asked <= 1; });
        QVERIFY(!r.committed);
        QCOMPARE(r.inserted, 1);
        QVERIFY(r.error.isEmpty());
        QCOMPARE(count("select count(*) from ED_PACZKI"), 0);
        QCOMPARE(count("select count(*) from ED_DOCS"), 0);
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            QCOMPARE(filesLeft(name), 3);
    }
};

QTEST_GUILESS_MAIN(TestRegistration)
#include "tst_registration.moc"
