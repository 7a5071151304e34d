// The customer registry's four operations on a real database, and the
// analysis completing a document from them.
#include "client/road/Analysis.h"
#include "client/road/CustomerRegistry.h"

#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "tests/client/road/RoadFixture.h"
#include "tests/support/TestDatabase.h"

#include <QtTest>

using namespace quillor;
using namespace quillor::client;

class TestCustomerRegistry : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TestDatabase> m_db;
    std::unique_ptr<db::Transaction> m_trn; // the generator window's own
    std::unique_ptr<CustomerRegistry> m_registry;

    // The pause keeps the rows' SYSWHEN apart, so that "newest" is well defined.
    int addCustomer(const QString &symbol, const QString &mail, const QString &description = {}, int visible = 1)
    {
        QTest::qWait(5);
        return test::addCustomer(m_db->db(), symbol, mail, description, visible);
    }

    // A later change of the row, which makes it the newest.
    void touch(int id)
    {
        QTest::qWait(5);
        db::Transaction trn(m_db->db());
        db::Query q(trn, "update ED_KLIENCI set OPIS=OPIS where SYSID=:a");
        q.param("a").setInt(id);
        q.execute();
        trn.commit();
    }

    struct Row
    {
        QString symbol, mail, description;
        int switchOff = -1;
    };
    QList<Row> rows()
    {
        db::Transaction trn(m_db->db());
        db::Query q(trn, "select KLIENT, MAIL, OPIS, SWITCHOFF from ED_KLIENCI order by SYSID");
        q.execute();
        QList<Row> out;
        while (q.next())
            out.append({q.field(0).toText(), q.field(1).toText(), q.field(2).toText(), int(q.field(3).toInt())});
        return out;
    }

private slots:
    void init()
    {
        m_db = std::make_unique<test::TestDatabase>();
        m_trn = std::make_unique<db::Transaction>(m_db->db());
        m_registry = std::make_unique<CustomerRegistry>(*m_trn);
    }

    void cleanup()
    {
        m_registry.reset();
        m_trn.reset();
        m_db.reset();
    }

    void mailBySymbolTakesTheNewestVisibleRow()
    {
        const int first = addCustomer("KL1", "stary@firma.pl");
        addCustomer("kl1", " nowy@firma.pl  ");
        addCustomer("KL1", "ukryty@firma.pl", {}, 0);
        QCOMPARE(m_registry->LookupMailBySymbol("Kl1"), "nowy@firma.pl");
        QVERIFY(!m_trn->isActive()); // committed after its statement

        touch(first);
        QCOMPARE(m_registry->LookupMailBySymbol("KL1"), "stary@firma.pl");
        QCOMPARE(m_registry->LookupMailBySymbol("KL2"), "");
    }

    void symbolsByMailListNewestFirstWithDescriptions()
    {
        addCustomer("KL1", "biuro@firma.pl", "Firma Kowalski\r\nul. Długa 1\r\n00-001 Warszawa");
        addCustomer(" KL2 ", "BIURO@firma.pl", "  Jan Nowak  \nwspólnik");
        addCustomer("KL3", "biuro@firma.pl", "Ukryty", 0);
        addCustomer("KL4", "inny@firma.pl", "Inny");

        const QList<CustomerEntry> entries = m_registry->LookupSymbolsByMail("Biuro@Firma.pl");
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].text, "KL2 \t (Jan Nowak)");
        QCOMPARE(entries[0].description, (QStringList{"  Jan Nowak  ", "wspólnik"}));
        QCOMPARE(entries[1].text, "KL1 \t (Firma Kowalski)");
        QCOMPARE(entries[1].description, (QStringList{"Firma Kowalski", "ul. Długa 1", "00-001 Warszawa"}));
        QCOMPARE(CustomerEntry::symbolOf(entries[0].text), "KL2");
        QCOMPARE(CustomerEntry::symbolOf(" KL9 "), "KL9"); // typed without a TAB
        QVERIFY(m_registry->LookupSymbolsByMail("nikt@firma.pl").isEmpty());
        QVERIFY(!m_trn->isActive());
    }

    void symbolsByMailAtMostTen()
    {
        for (int i = 1; i <= 12; ++i)
            addCustomer(QStringLiteral("KL%1").arg(i), "wspolny@firma.pl");
        const QList<CustomerEntry> entries = m_registry->LookupSymbolsByMail("wspolny@firma.pl");
        QCOMPARE(entries.size(), 10);
        QCOMPARE(CustomerEntry::symbolOf(entries.first().text), "KL12");
        QCOMPARE(CustomerEntry::symbolOf(entries.last().text), "KL3");
    }

    void registerPairAddsOnlyUnknownPairs()
    {
        addCustomer("KL1", "jan@firma.pl", "Jan");
        addCustomer("KL2", "ewa@firma.pl", "Ewa", 0);
        m_registry->RegisterPair("JAN@firma.pl", "kl1"); // known, other case
        m_registry->RegisterPair("ewa@firma.pl", "KL2"); // known, though not visible
        QCOMPARE(rows().size(), 2);

        m_registry->RegisterPair("ola@firma.pl", "KL3");
        const QList<Row> after = rows();
        QCOMPARE(after.size(), 3);
        QCOMPARE(after.last().symbol, "KL3");
        QCOMPARE(after.last().mail, "ola@firma.pl");
        QCOMPARE(after.last().description, "");
        QCOMPARE(after.last().switchOff, 0);
        QVERIFY(!m_trn->isActive());
    }

    void saveCustomerUpdatesBySymbol()
    {
        addCustomer("KL1", "jan@firma.pl", "Jan");
        m_registry->SaveCustomer("jan.nowy@firma.pl", "KL1", true, "Jan Kowalski\r\nul. Krótka 2");
        m_registry->SaveCustomer("ewa@firma.pl", "KL2", false, "Ewa");
        const QList<Row> after = rows();
        QCOMPARE(after.size(), 2);
        QCOMPARE(after[0].symbol, "KL1");
        QCOMPARE(after[0].mail, "jan.nowy@firma.pl");
        QCOMPARE(after[0].description, "Jan Kowalski\r\nul. Krótka 2");
        QCOMPARE(after[0].switchOff, 1);
        QCOMPARE(after[1].mail, "ewa@firma.pl");
        QCOMPARE(after[1].switchOff, 0);
    }

    // A refused statement rolls the registry's transaction back and reaches the caller.
    void errorRollsBackAndPassesOn()
    {
        m_trn->start();
        db::Query pending(*m_trn, "insert into ED_KLIENCI (KLIENT, MAIL) values ('KL5', 'a@firma.pl')");
        pending.execute();
        QVERIFY_THROWS_EXCEPTION(db::DbError, m_registry->SaveCustomer("b@firma.pl", QString(81, u'K'), false, {}));
        QVERIFY(!m_trn->isActive());
        QVERIFY(rows().isEmpty());
    }

    // Symbol found, no address: the newest visible row with the symbol gives it.
    void completionTakesTheAddressOfTheSymbol()
    {
        addCustomer("KL1", "stary@firma.pl");
        addCustomer("KL1", "nowy@firma.pl");
        Analysis a;
        a.symbol = "KL1";
        completeFromRegistry(a, ProfileRules(), *m_registry);
        QCOMPARE(a.address, "nowy@firma.pl");
        QVERIFY(a.accepted());
        QVERIFY(!a.registerPair);
    }

    void completionTakesTheOneSymbolOfTheAddress()
    {
        addCustomer("KL1", "jan@firma.pl", "Jan");
        Analysis a;
        a.address = "JAN@firma.pl";
        completeFromRegistry(a, ProfileRules(), *m_registry);
        QCOMPARE(a.symbol, "KL1");
        QVERIFY(a.accepted());
        QVERIFY(!a.registerPair);
    }

    // Two customers share the address: the clerk decides, with the address filled in.
    void completionLeavesASharedAddressToTheClerk()
    {
        addCustomer("KL1", "biuro@firma.pl");
        addCustomer("KL2", "biuro@firma.pl");
        Analysis a;
        a.address = "biuro@firma.pl";
        completeFromRegistry(a, ProfileRules(), *m_registry);
        QCOMPARE(a.symbol, "");
        QCOMPARE(a.address, "biuro@firma.pl");
        QVERIFY(a.ambiguous);
        QVERIFY(!a.accepted());
        QVERIFY(!a.registerPair);
    }

    void completionOfAnUnknownPairRegistersIt()
    {
        Analysis a;
        a.symbol = "KL1";
        completeFromRegistry(a, ProfileRules(), *m_registry);
        QCOMPARE(a.address, "");
        QVERIFY(a.registerPair);

        Analysis b;
        b.address = "nowy@firma.pl";
        completeFromRegistry(b, ProfileRules(), *m_registry);
        QCOMPARE(b.symbol, "");
        QVERIFY(!b.ambiguous);
        QVERIFY(b.registerPair);
    }

    // The profile takes the address as symbol; accepting registers a customer named by it.
    void completionWithTheAddressAsSymbol()
    {
        addCustomer("KL1", "jan@firma.pl"); // not asked: the address is the symbol
        ProfileRules rules;
        rules.symbolAsAddress = true;
        Analysis a;
        a.address = "jan@firma.pl";
        completeFromRegistry(a, rules, *m_registry);
        QCOMPARE(a.symbol, "jan@firma.pl");
        QVERIFY(a.accepted());
        QVERIFY(a.registerPair);
        m_registry->RegisterPair(a.address, a.symbol);
        QCOMPARE(rows().last().symbol, "jan@firma.pl");
    }

    void completionKeepsWhatWasKnownOnAnError()
    {
        Analysis a;
        a.symbol = "KL1";
        m_db->db().disconnect();
        QVERIFY_THROWS_EXCEPTION(db::DbError, completeFromRegistry(a, ProfileRules(), *m_registry));
        QCOMPARE(a.symbol, "KL1");
        QCOMPARE(a.address, "");
    }
};

QTEST_GUILESS_MAIN(TestCustomerRegistry)
#include "tst_customerregistry.moc"
