// The fingerprints of stored documents on a real database: recorded in the
// registration's transaction, found again for the same text and recipient.
#include "client/road/StoredDuplicates.h"

#include "common/DocumentHash.h"
#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/text/Cp1250.h"
#include "tests/support/TestDatabase.h"

#include <QtTest>

using namespace quillor;
using namespace quillor::client;

namespace {

// A text file as the analysis reads it: code page 1250, Polish letters and all.
const QByteArray kInvoice = toCp1250(u"Faktura VAT nr 12/2026\r\nNabywca: Zakład Usług Łąkowych\r\nDo zapłaty: 1 230,00 zł\r\n");

} // namespace

class TestStoredDuplicates : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TestDatabase> m_db;

    // One package stored the way the registration stores it, each document
    // recorded before the commit; the package's key.
    int storePackage(const QString &name, const QList<QPair<QString, QByteArray>> &documents,
                     const QString &address = QStringLiteral("biuro@laki.pl"), bool commit = true)
    {
        db::Transaction trn(m_db->db());
        db::Query number(trn, "select cast(gen_id(gen_ed_paczki,1)as INTEGER) from RDB$DATABASE");
        number.execute();
        number.next();
        const int package = int(number.field(0).toInt());
        number.close();
        db::Query insertPackage(trn, "insert into ED_PACZKI (SYSID, PROFIL, NAZWA) values (:a, :b, :c)");
        insertPackage.param("a").setInt(package);
        insertPackage.param("b").setInt(1);
        insertPackage.param("c").setText(name);
        insertPackage.execute();
        db::Query insertDocument(trn, "insert into ED_DOCS (PACZKA, KLIENT, PLIK, TXTVERSION, MAIL) "
                                      "values (:a, 0, :b, :c, :f)");
        for (const auto &[file, text] : documents) {
            insertDocument.param("a").setInt(package);
            insertDocument.param("b").setText(file);
            insertDocument.param("c").setBytes(FoldText(text));
            insertDocument.param("f").setText(address);
            insertDocument.execute();
            recordStoredDocument(trn, package, file, text, address);
        }
        if (commit)
            trn.commit();
        return package;
    }

private slots:
    void init()
    {
        m_db = std::make_unique<test::TestDatabase>();
        db::Transaction trn(m_db->db());
        db::Query profile(trn, "insert into ED_CONFIG (SYSID, NAZWA) values (1, 'Faktury')");
        profile.execute();
        trn.commit();
    }

    void cleanup() { m_db.reset(); }

    // The same batch printed twice is found, with when and where it was stored;
    // the same invoice for another recipient, or another invoice, is not.
    void findsTheSameDocumentForTheSameRecipient_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("found");
        QTest::newRow("printed again") << kInvoice << "biuro@laki.pl" << true;
        QTest::newRow("address in other case and blanks") << kInvoice << " Biuro@Laki.PL\r\n" << true;
        QTest::newRow("as stored, folded") << FoldText(kInvoice) << "biuro@laki.pl" << true;
        QTest::newRow("another recipient") << kInvoice << "ksiegowosc@laki.pl" << false;
        QTest::newRow("another invoice") << QByteArray(kInvoice).replace("12/2026", "13/2026") << "biuro@laki.pl"
                                         << false;
    }

    void findsTheSameDocumentForTheSameRecipient()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, address);
        QFETCH(bool, found);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const int package = storePackage(QStringLiteral("Faktury grudzień"), {{"fv12.pdf", kInvoice}});

        db::Transaction trn(m_db->db());
        const QList<StoredCopy> copies = findStoredCopies(trn, text, address).copies;
        QVERIFY(!trn.isActive());
        QCOMPARE(copies.size(), found ? 1 : 0);
        if (!found)
            return;
        QCOMPARE(copies[0].packageId, package);
        QCOMPARE(copies[0].packageName, QStringLiteral("Faktury grudzień"));
        QVERIFY(copies[0].storedAt >= before && copies[0].storedAt <= QDateTime::currentDateTime().addSecs(1));
        QVERIFY2(storedCopyNote(copies[0]).startsWith(
                     QStringLiteral("Ten dokument dla tego odbiorcy został już zapisany %1").arg(copies[0].storedAt.date().toString("dd.MM.yyyy"))),
                 qPrintable(storedCopyNote(copies[0])));
        QVERIFY(storedCopyNote(copies[0]).endsWith(QStringLiteral("w paczce nr %1 (Faktury grudzień).").arg(package)));
    }

    // A package left by a run that died after its commit is found as well, and
    // every stored copy is named, oldest first; a rolled-back one is not.
    void everyCommittedCopyOldestFirst()
    {
        const int first = storePackage(QStringLiteral("Pierwsza"), {{"a.pdf", kInvoice}, {"b.pdf", "Inna faktura"}});
        storePackage(QStringLiteral("Wycofana"), {{"a.pdf", kInvoice}}, QStringLiteral("biuro@laki.pl"), false);
        const int second = storePackage(QStringLiteral("Druga"), {{"a.pdf", kInvoice}});
        db::Transaction trn(m_db->db());
        const QList<StoredCopy> copies = findStoredCopies(trn, kInvoice, QStringLiteral("biuro@laki.pl")).copies;
        QCOMPARE(copies.size(), 2);
        QCOMPARE(copies[0].packageId, first);
        QCOMPARE(copies[1].packageId, second);
        QCOMPARE(findStoredCopies(trn, "Inna faktura", QStringLiteral("biuro@laki.pl")).copies.size(), 1);
    }

    // A database nobody upgraded has no table of fingerprints: the lookup and
    // the record say so, and the caller's transaction keeps its work.
    void aDatabaseWithoutTheTableSaysSo()
    {
        {
            db::Transaction trn(m_db->db());
            db::Query drop(trn, "drop table ED_DOCS_HASH");
            drop.execute();
            trn.commit();
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no table ED_DOCS_HASH"));
        db::Transaction trn(m_db->db());
        const StoredCopies found = findStoredCopies(trn, kInvoice, QStringLiteral("biuro@laki.pl"));
        QVERIFY(found.noTable);
        QVERIFY(found.copies.isEmpty());
        QVERIFY(!trn.isActive());

        trn.start();
        db::Query pending(trn, "insert into ED_PACZKI (SYSID, PROFIL, NAZWA) values (5, 1, 'Bez tabeli')");
        pending.execute();
        QVERIFY(findStoredCopies(trn, kInvoice, QStringLiteral("biuro@laki.pl")).noTable);
        trn.start();
        db::Query document(trn, "insert into ED_DOCS (PACZKA, KLIENT, PLIK, MAIL) values (5, 0, 'a.pdf', 'a@b.pl')");
        document.execute();
        QVERIFY(!recordStoredDocument(trn, 5, QStringLiteral("a.pdf"), kInvoice, QStringLiteral("a@b.pl")));
        QVERIFY(trn.isActive());
        trn.commit();
        db::Transaction check(m_db->db());
        db::Query stored(check, "select count(*) from ED_DOCS where PACZKA=5");
        stored.execute();
        QVERIFY(stored.next());
        QCOMPARE(stored.field(0).toInt(), 1);

        // Other errors are errors still.
        m_db->db().disconnect();
        QVERIFY_THROWS_EXCEPTION(db::DbError, findStoredCopies(trn, kInvoice, QStringLiteral("a@b.pl")));
    }

    void recordingWithoutTheDocumentFails()
    {
        db::Transaction trn(m_db->db());
        QVERIFY_THROWS_EXCEPTION(db::DbError,
                                 recordStoredDocument(trn, 999, QStringLiteral("brak.pdf"), kInvoice, QStringLiteral("a@b.pl")));
    }

    void hashIsOfTheSearchFormAndTheRecipients()
    {
        const QByteArray hash = documentHash(kInvoice, QStringLiteral("biuro@laki.pl"));
        QCOMPARE(hash.size(), 64);
        QCOMPARE(documentHash(FoldText(kInvoice), QStringLiteral("BIURO@laki.pl \n")), hash);
        // Recipients on separate lines are not one long address.
        QVERIFY(documentHash("x", QStringLiteral("a@b.pl\nc@d.pl")) != documentHash("x", QStringLiteral("a@b.plc@d.pl")));
        // The text's end is not the address's beginning.
        QVERIFY(documentHash("xa", QStringLiteral("@b.pl")) != documentHash("x", QStringLiteral("a@b.pl")));
    }
};

QTEST_GUILESS_MAIN(TestStoredDuplicates)
#include "tst_storedduplicates.moc"
