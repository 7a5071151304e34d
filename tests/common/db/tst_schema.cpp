/*
 * Checks a freshly built database against the SQL that is run on it: that fixed statements
 * prepare, that the seed rows are in place, and that defaults, generated keys, foreign keys and
 * the login procedures behave as callers expect. Most tests work inside one open transaction and
 * read their own uncommitted rows back through scalar. The login tests go through callProcedure
 * instead, which commits, because they compare what separate transactions and connections see.
 * Password arguments are scrambled before they reach the database, so the procedures compare
 * scrambled bytes.
 */
#include "common/db/Database.h"
#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/Schema.h"
#include "common/db/Transaction.h"
#include "common/passwd.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

using namespace quillor;
using namespace quillor::db;

namespace {

// Gives the first column of the first row as an integer and ignores further rows, so a caller
// whose table holds several rows has to aggregate or filter. An empty result throws, which keeps a
// missing row from passing as a zero.
qint64 scalar(Transaction &tr, const QString &sql)
{
    Query q(tr, sql);
    q.execute();
    // The cursor stands before the first row after execute, so next has to succeed before a field
    // is read.
    if (!q.next())
        throw DbError(QStringLiteral("no row: ") + sql);
    return q.field(0).toInt();
}

// One call of a selectable procedure with two inputs, in a transaction of its own.
qint64 callProcedure(Database &db, const QString &sql, const QByteArray &first, const QByteArray &second)
{
    Transaction tr(db);
    Query q(tr, sql);
    q.param(0).setBytes(first);
    q.param(1).setBytes(second);
    q.execute();
    if (!q.next())
        throw DbError(QStringLiteral("no row: ") + sql);
    // Copied into a local before the commit, so the returned value does not depend on the cursor
    // outliving its transaction.
    const qint64 result = q.field(QStringLiteral("RESULT")).toInt();
    // What the procedure wrote becomes visible to other connections only through this commit;
    // sessionOfTheConnection relies on it when a second connection logs in with the changed
    // password.
    tr.commit();
    return result;
}

// Returns the SYSID of the user on success and 0 on refusal, so JAN, stored with SYSID 7, gives 7.
// Inside TestSchema it has to be called as ::login, because the test slot of the same name hides
// it.
qint64 login(Database &db, const QString &name, const QByteArray &scrambledPassword)
{
    return callProcedure(db, QStringLiteral("select RESULT from LOGIN(:aName, :aPassword)"), name.toLatin1(),
                         scrambledPassword);
}

// Takes no user name: the procedure works on whoever logged in on this connection. A result of 0
// means the change was refused.
qint64 changePassword(Database &db, const QByteArray &oldPass, const QByteArray &newPass)
{
    return callProcedure(db, QStringLiteral("select RESULT from CHANGEPASSWORD(:OldPass, :NewPass)"), oldPass, newPass);
}

// The password is put in upper case before scrambling, and seedRows compares the result byte for
// byte with the stored HASLO. Leaving out toUpper would break each test that logs in as the
// administrator if the password holds lower-case letters.
QByteArray adminScrambled()
{
    return Scramble(test::TestDatabase::adminPassword().toUpper().toLatin1());
}

} // namespace

// Each test that touches the database creates its own TestDatabase and counts on finding just the
// seed rows there. The login test, for example, commits users 7 and 8 anew for each of its data
// rows.
class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    // The statements both programs run, as they run them.
    void everyFixedStatementPrepares()
    {
        // LOGIN appears both as a select and as an execute procedure, so it has to stay usable in
        // both forms. Renaming a column, generator or procedure named in this list makes its
        // statement fail here.
        const QStringList statements = {
            "select BINS from BINSY where SYSID=:a",
            "select RESULT from LOGIN(:aName, :aPassword)",
            "select RESULT from CHANGEPASSWORD(:OldPass, :NewPass)",
            "execute procedure LOGOUT",
            "select SYSID, NAZWA from ED_CONFIG where (SYSVISIBLE=1) and (SYSID<>0) order by NAZWA",
            "select SYSID, NAZWA from ED_CONFIG where (SYSVISIBLE=1) and (SYSID<>0) and (ALLINONE=0) order by NAZWA",
            "select * from ED_CONFIG where SYSID=:a",
            "select first 1 MAIL from ED_KLIENCI where (SYSVISIBLE=1) and (upper(KLIENT)=upper(:Klient)) order by SYSWHEN desc",
            "select first 10 KLIENT, OPIS from ED_KLIENCI where (SYSVISIBLE=1) and (upper(MAIL)=upper(:Mail)) order by SYSWHEN desc",
            "update or insert into ED_KLIENCI (MAIL, KLIENT, OPIS, SWITCHOFF) values (:Mail, :Klient, :Opis, :SwitchOff) matching (KLIENT)",
            "select SYSID from ED_KLIENCI where (upper(MAIL)=upper(:Mail)) and (upper(KLIENT)=upper(:Klient))",
            "select H2OMARK from ED_CONFIG where SYSID=:a",
            "select cast(gen_id(gen_ed_paczki,1)as INTEGER) from RDB$DATABASE",
            "insert into ED_PACZKI (SYSID, PROFIL, NAZWA) values (:a, :b, :c)",
            "select SYSID from ED_KLIENCI where (SYSVISIBLE=1) and (upper(KLIENT)=upper(:b))",
            "insert into ED_DOCS (PACZKA, KLIENT, PLIK, TXTVERSION, BINVERSION, MAIL) values (:a, :e, :b, :c, :d, :f)",
            "insert into SENDTOFTP (PROFIL, PLIK) values (7, :Plik)",
            "select SYSID, NAZWA, OPIS from ED_CONFIG where (SYSID<>0) and (SYSVISIBLE=1) order by NAZWA",
            "select * from ED_CONFIG where SYSID=:SysID",
            "delete from ED_CONFIG where SYSID=:SysID",
            "update or insert into ED_CONFIG (SYSID, NAZWA, OPIS, ALLINONE, ILESTRON, ALLINONESLOWO, MAILINDOC, "
            "MAILINDOCMAIL, MAILINDOCPOSITION, MAILINDOCSLOWO, KLNTINDOC, KLNTINDOCPOSITION, KLNTINDOCSLOWO, "
            "TRESC_MAILA, DOAFTER, DOADRESS, DOADRESS2) values (:a, :b, :c, :d, :e, :f, :g, :h, :i, :j, :k, :l, "
            ":s, :m, :n, :o, :p)",
            "select max(SYSID) from ED_CONFIG",
            "update ED_CONFIG set H2OMARK=:Znak where SYSID=7",
            "update ED_CONFIG set H2OMARK=null where SYSID=:SysID",
            "select H2OMARK from ED_CONFIG where SYSID=:SysID",
            "select SYSID, KLIENT, MAIL, OPIS, SWITCHOFF from ED_KLIENCI where (SYSVISIBLE=1) and (SWITCHOFF=:SwitchOff) order by KLIENT",
            "select cast(gen_id(GEN_ED_KLIENCI,1) as INTEGER) from RDB$DATABASE",
            "insert into ED_KLIENCI (SYSID, KLIENT, MAIL, OPIS, SWITCHOFF) values (:SYSID, :KLIENT, :MAIL, :OPIS, :SWITCHOFF)",
            "update ED_KLIENCI set KLIENT=:KLIENT, MAIL=:MAIL, OPIS=:OPIS where SYSID=:OLD_SYSID",
            "select SYSID, PROFIL, KLIENT, MAIL, OPIS from ED_KLIENCI where SYSID=:SYSID",
            "delete from ED_KLIENCI where SYSID=:OLD_SYSID",
            "update ED_KLIENCI set SWITCHOFF=:Przelacznik where SYSID=:OLD_SYSID",
            "select BINVERSION from ED_DOCS where SYSID=:SysID;",
            "select SYSID, cast(SYSWHENCREATE as DATE) || ' ' || NAZWA from ED_PACZKI where upper(NAZWA) like '%' || upper(:a) || '%' order by SYSWHENCREATE desc",
            "select SYSID, KLIENT || ' ' || MAIL from ED_KLIENCI where upper(KLIENT || MAIL) like '%' || upper(:a) || '%' order by KLIENT",
            "select D.SYSID, K.KLIENT || ' ' || D.MAIL KLIENTMAIL from ED_DOCS D, ED_KLIENCI K where (D.KLIENT=K.SYSID) "
            "and (D.PACZKA=:Paczka) and (upper(K.KLIENT || K.MAIL) like '%' || :Klient || '%') order by K.KLIENT",
            "select distinct P.SYSID, P.SYSWHENCREATE, P.NAZWA from ED_DOCS D, ED_PACZKI P, ED_KLIENCI K where "
            "(D.PACZKA=P.SYSID) and (cast(D.SYSWHENCREATE as DATE)>=:OdDnia) and (cast(D.SYSWHENCREATE as DATE)<=:DoDnia) "
            "and (D.KLIENT=K.SYSID) and (K.SYSID=3) and (upper(P.NAZWA) like '%' || :Paczka || '%') order by P.SYSWHENCREATE desc",
            "select D.SYSID, K.KLIENT || ' ' || D.MAIL KLIENTMAIL from ED_DOCS D, ED_KLIENCI K where (D.KLIENT=K.SYSID) "
            "and (cast(D.SYSWHENCREATE as DATE)>=:OdDnia) and (cast(D.SYSWHENCREATE as DATE)<=:DoDnia) "
            "and (D.TXTVERSION like '%' || :Tekst || '%') order by D.SYSWHENCREATE desc",
            "select SYSID, NAZWA, OPIS, ISACTIVE from SYSUSER where (SYSID<>0) and (ISACTIVE>=:IsActive) order by NAZWA",
            "select cast(gen_id(GEN_SYSUSER,1) as INTEGER) from RDB$DATABASE",
            "insert into SYSUSER (SYSID, NAZWA, OPIS) values (:SYSID, :NAZWA, :OPIS)",
            "update SYSUSER set NAZWA=:NAZWA, OPIS=:OPIS, ISACTIVE=:ISACTIVE where SYSID=:OLD_SYSID",
            "delete from SYSUSER where SYSID=:OLD_SYSID",
            "select SYSID, NAZWA, OPIS, ISACTIVE from SYSUSER where SYSID=:SYSID",
            "update SYSUSER set HASLO=:Haslo where SYSID=:SysID",
            "execute procedure LOGIN :aName, :aPassword",
            "select first 1 RDB$DB_KEY from SENDTOFTP",
            "select first 1 SYSID from ED_DOCS where SENDED=0",
            "delete from SENDTOFTP where RDB$DB_KEY=:a",
            "select CURRENT_DATE from RDB$DATABASE",
            "select OPIS from SLOWNIKI where SYSID=0",
            "update SLOWNIKI set OPIS=:d where SYSID=0",
            "select D.MAIL, D.BINVERSION, C.TRESC_MAILA from ED_DOCS D, ED_PACZKI P, ED_CONFIG C where (D.SYSID=:a) "
            "and (D.PACZKA=P.SYSID) and (P.PROFIL=C.SYSID)",
            "update ED_DOCS set SENDED=1 where SYSID=:a",
            "select first 1 C.DOADRESS, C.DOADRESS2, S.PLIK from SENDTOFTP S, ED_CONFIG C where (S.PROFIL=C.SYSID) "
            "and (S.RDB$DB_KEY=:a)",
        };
        test::TestDatabase tdb;
        Transaction tr(tdb.db());
        QStringList failures;
        for (const QString &sql : statements) {
            try {
                // Constructing the Query is the whole check. Nothing is executed, so the
                // parameters can stay unbound and the deletes and updates in the list change no
                // rows.
                Query q(tr, sql);
            } catch (const DbError &e) {
                // Failures are gathered instead of ending the loop, so one run reports all broken
                // statements, each with its database message.
                failures << sql + QStringLiteral("\n  ") + e.message();
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    void seedRows()
    {
        test::TestDatabase tdb;
        Transaction tr(tdb.db());
        Query users(tr, QStringLiteral("select SYSID, NAZWA, ISACTIVE, HASLO from SYSUSER order by SYSID"));
        users.execute();
        QVERIFY(users.next());
        // The row with key 0 is a built-in, inactive entry; the user list statement leaves it out
        // with SYSID<>0.
        QCOMPARE(users.field(0).toInt(), 0);
        QCOMPARE(users.field(QStringLiteral("ISACTIVE")).toInt(), 0);
        QVERIFY(users.next());
        QCOMPARE(users.field(0).toInt(), 1);
        QCOMPARE(users.field(QStringLiteral("NAZWA")).toText(), QStringLiteral("ADMINISTRATOR"));
        QCOMPARE(users.field(QStringLiteral("HASLO")).toBytes(), adminScrambled());
        // Exactly two users are seeded. A further seed row has to be added to this test as well.
        QVERIFY(!users.next());

        // The SLOWNIKI statements read and update the row with key 0 and do not insert it, so
        // without this seed row an update would change nothing and raise no error.
        QCOMPARE(scalar(tr, QStringLiteral("select count(*) from SLOWNIKI where SYSID=0")), 1);

        const ToolFiles tools;
        // The order matters: the entry at index i has to be stored under SYSID i + 1, so xpdfrc at
        // index 2 is expected under key 3. Inserting an entry in the middle shifts the keys of
        // those after it.
        const QList<QPair<QString, QByteArray>> expected = {
            {"pdftotext", test::readFile(tools.pdftotext)},
            {"pdftk", test::readFile(tools.pdftk)},
            {"xpdfrc", xpdfrcText()},
            {"Latin2.unicodeMap", test::readFile(tools.latin2Map)},
        };
        Query bins(tr, QStringLiteral("select SYSID, NAZWA, BINS from BINSY order by SYSID"));
        bins.execute();
        for (int i = 0; i < expected.size(); ++i) {
            QVERIFY(bins.next());
            QCOMPARE(bins.field(0).toInt(), i + 1);
            QCOMPARE(bins.field(1).toText(), expected[i].first);
            // An empty expected value would match an empty column, so a tool file that yielded no
            // content could otherwise go unnoticed.
            QVERIFY(!expected[i].second.isEmpty());
            QCOMPARE(bins.field(2).toBytes(), expected[i].second);
        }
        QVERIFY(!bins.next());
        // The configuration has to refer to the map by the name under which the fourth row stores
        // it.
        QVERIFY(xpdfrcText().contains("Latin2.unicodeMap"));
    }

    // The administration dialog draws a user's key from GEN_SYSUSER before its
    // insert, so the seeded users' keys must already be behind the generator.
    void newUserKeyFromTheGeneratorIsFree()
    {
        test::TestDatabase tdb;
        Transaction tr(tdb.db());
        // gen_id with a step of 1 advances the generator and returns the new value.
        const qint64 key = scalar(tr, QStringLiteral("select cast(gen_id(GEN_SYSUSER,1) as INTEGER) from RDB$DATABASE"));
        Query ins(tr, QStringLiteral("insert into SYSUSER (SYSID, NAZWA, OPIS) values (:SYSID, :NAZWA, :OPIS)"));
        ins.param(0).setInt(key);
        ins.param(1).setText(QStringLiteral("JAN"));
        ins.param(2).setText(QStringLiteral("Jan Kowalski"));
        // A refused insert throws DbError and fails the test, so reaching the next line shows that
        // the drawn key was accepted.
        ins.execute();
        QCOMPARE(scalar(tr, QStringLiteral("select count(*) from SYSUSER where NAZWA='ADMINISTRATOR' and SYSID=1")), 1);
    }

    // Inserts rows with as few columns as possible and then checks what the database filled in.
    // All of it stays in one uncommitted transaction, which sees its own writes.
    void defaultsOfNewRows()
    {
        test::TestDatabase tdb;
        Transaction tr(tdb.db());
        Query(tr, QStringLiteral("insert into ED_CONFIG (SYSID, NAZWA) values (0, 'P')")).execute();
        Query(tr, QStringLiteral("insert into SYSUSER (SYSID, NAZWA, OPIS) values (5, 'JAN', 'Jan Kowalski')")).execute();
        Query up(tr, QStringLiteral("update or insert into ED_KLIENCI (MAIL, KLIENT, OPIS, SWITCHOFF) "
                                    "values (:Mail, :Klient, :Opis, :SwitchOff) matching (KLIENT)"));
        up.param(QStringLiteral("Mail")).setText(QStringLiteral("a@b.pl"));
        up.param(QStringLiteral("Klient")).setText(QStringLiteral("K1"));
        up.param(QStringLiteral("Opis")).setText(QStringLiteral("Firma"));
        up.param(QStringLiteral("SwitchOff")).setInt(0);
        up.execute();
        // The insert passed 0 as the key and the database picked the real one, so it has to be
        // read back. max(SYSID) finds it because this is the only profile.
        const qint64 profile = scalar(tr, QStringLiteral("select max(SYSID) from ED_CONFIG"));
        Query pk(tr, QStringLiteral("insert into ED_PACZKI (SYSID, PROFIL, NAZWA) values (:a, :b, :c)"));
        pk.param(0).setInt(scalar(tr, QStringLiteral("select cast(gen_id(gen_ed_paczki,1)as INTEGER) from RDB$DATABASE")));
        pk.param(1).setInt(profile);
        pk.param(2).setText(QStringLiteral("Paczka"));
        pk.execute();
        Query doc(tr, QStringLiteral("insert into ED_DOCS (PACZKA, KLIENT, PLIK, TXTVERSION, BINVERSION, MAIL) "
                                     "values ((select max(SYSID) from ED_PACZKI), 0, 'a.pdf', 'TXT', 'BIN', 'a@b.pl')"));
        doc.execute();
        // Run twice on purpose: the insert names no SYSID, so the two otherwise equal rows have to
        // receive different keys, which the distinct count below confirms.
        doc.execute();

        QCOMPARE(scalar(tr, "select SYSVISIBLE from ED_CONFIG"), 1);
        QCOMPARE(scalar(tr, "select SYSVISIBLE from ED_KLIENCI"), 1);
        QCOMPARE(scalar(tr, "select ISACTIVE from SYSUSER where SYSID=5"), 1);
        // New documents have to start with SENDED=0, because that is the condition by which the
        // statement for the next unsent document finds them.
        QCOMPARE(scalar(tr, "select count(*) from ED_DOCS where SENDED=0 and SYSID>0"), 2);
        QCOMPARE(scalar(tr, "select count(distinct SYSID) from ED_DOCS"), 2);
        QCOMPARE(scalar(tr, "select count(*) from ED_CONFIG where SYSWHENCREATE is not null and SYSWHEN is not null"), 1);
        QCOMPARE(scalar(tr, "select count(*) from ED_KLIENCI where SYSWHEN is not null"), 1);
        QCOMPARE(scalar(tr, "select count(*) from ED_PACZKI where SYSWHENCREATE is not null"), 1);
        QCOMPARE(scalar(tr, "select count(*) from ED_DOCS where SYSWHENCREATE is not null"), 2);

        // SYSWHEN follows every write, also one that names the column.
        Query(tr, QStringLiteral("update ED_KLIENCI set SYSWHEN='2000-01-01', OPIS='Nowa'")).execute();
        // Had the explicit 2000-01-01 been kept, it would fail the comparison with 2001-01-01 and
        // the count would be 0.
        QCOMPARE(scalar(tr, "select count(*) from ED_KLIENCI where SYSWHEN > '2001-01-01'"), 1);
    }

    // Saving a profile with key 0 means creating one: it gets the largest existing key plus one.
    // Any other key that exists is updated in place.
    void newProfileKeyIsLargest()
    {
        test::TestDatabase tdb;
        Transaction tr(tdb.db());
        Query(tr, QStringLiteral("insert into ED_CONFIG (SYSID, NAZWA) values (1, 'Jeden')")).execute();
        // The gap between 1 and 5 tells the rules apart: largest plus one gives 6, while the first
        // free key would be 2 and the row count plus one would be 3.
        Query(tr, QStringLiteral("insert into ED_CONFIG (SYSID, NAZWA) values (5, 'Pięć')")).execute();
        // Without a matching clause Firebird matches on the primary key. The parameter s sits
        // between l and m, so positions do not follow the alphabet, and save binds its values by
        // name.
        Query wiz(tr, QStringLiteral(
            "update or insert into ED_CONFIG (SYSID, NAZWA, OPIS, ALLINONE, ILESTRON, ALLINONESLOWO, MAILINDOC, "
            "MAILINDOCMAIL, MAILINDOCPOSITION, MAILINDOCSLOWO, KLNTINDOC, KLNTINDOCPOSITION, KLNTINDOCSLOWO, "
            "TRESC_MAILA, DOAFTER, DOADRESS, DOADRESS2) values (:a, :b, :c, :d, :e, :f, :g, :h, :i, :j, :k, :l, "
            ":s, :m, :n, :o, :p)"));
        auto save = [&](qint64 key, const QString &name) {
            // One prepared statement serves all the saves. Setting all parameters to 0 first
            // leaves none unbound and none holding a value from the save before.
            for (int i = 0; i < wiz.paramCount(); ++i)
                wiz.param(i).setInt(0);
            wiz.param(QStringLiteral("a")).setInt(key);
            wiz.param(QStringLiteral("b")).setText(name);
            wiz.param(QStringLiteral("c")).setText(QStringLiteral("Opis"));
            wiz.param(QStringLiteral("p")).setBytes(Scramble("ftp\tsecret"));
            wiz.execute();
        };
        save(0, QStringLiteral("Nowy"));
        QCOMPARE(scalar(tr, "select max(SYSID) from ED_CONFIG"), 6);
        QCOMPARE(scalar(tr, "select count(*) from ED_CONFIG where NAZWA='Nowy' and SYSID=6"), 1);
        save(0, QStringLiteral("Drugi"));
        // A second save with key 0 creates another row instead of overwriting the first new one,
        // so the upsert did not match on 6.
        QCOMPARE(scalar(tr, "select max(SYSID) from ED_CONFIG"), 7);
        save(5, QStringLiteral("Zmieniony")); // an existing key is updated in place
        // The rows are now 1, 5, 6 and 7; an insert in place of the update would have made five.
        QCOMPARE(scalar(tr, "select count(*) from ED_CONFIG"), 4);
        QCOMPARE(scalar(tr, "select count(*) from ED_CONFIG where SYSID=5 and NAZWA='Zmieniony'"), 1);
        QCOMPARE(scalar(tr, "select count(*) from ED_CONFIG where SYSID=0"), 0);
    }

    // Customers can arrive with a key drawn beforehand or with none, and both ways share one
    // generator. The test shows that a given key is kept without using up a second value.
    void customerKeysFromTheirGenerator()
    {
        test::TestDatabase tdb;
        Transaction tr(tdb.db());
        // The registry editor draws a key itself; the generator's upsert gives none.
        const qint64 drawn = scalar(tr, "select cast(gen_id(GEN_ED_KLIENCI,1) as INTEGER) from RDB$DATABASE");
        Query ins(tr, QStringLiteral("insert into ED_KLIENCI (SYSID, KLIENT, MAIL, OPIS, SWITCHOFF) "
                                     "values (:SYSID, :KLIENT, :MAIL, :OPIS, :SWITCHOFF)"));
        ins.param(0).setInt(drawn);
        ins.param(1).setText("A1");
        ins.param(2).setText("a1@x.pl");
        ins.param(3).setText("A");
        ins.param(4).setInt(0);
        ins.execute();
        Query up(tr, QStringLiteral("update or insert into ED_KLIENCI (MAIL, KLIENT, OPIS, SWITCHOFF) "
                                    "values (:Mail, :Klient, :Opis, :SwitchOff) matching (KLIENT)"));
        auto upsert = [&](const QString &klient, const QString &mail) {
            up.param(QStringLiteral("Mail")).setText(mail);
            up.param(QStringLiteral("Klient")).setText(klient);
            // OPIS may be null, so the upsert has to work without a description.
            up.param(QStringLiteral("Opis")).setNull();
            up.param(QStringLiteral("SwitchOff")).setInt(0);
            up.execute();
        };
        upsert("B2", "b2@x.pl");
        // If drawn is 10, A1 holds 10 and B2 has to get 11. An insert that drew again despite the
        // given key would push B2 to 12.
        QCOMPARE(scalar(tr, "select SYSID from ED_KLIENCI where KLIENT='B2'"), drawn + 1);
        // A step of 0 reads the generator without advancing it.
        QCOMPARE(scalar(tr, "select gen_id(GEN_ED_KLIENCI,0) from RDB$DATABASE"), drawn + 1);
        upsert("A1", "nowy@x.pl"); // matches on KLIENT: no new row
        QCOMPARE(scalar(tr, "select count(*) from ED_KLIENCI"), 2);
        Query mail(tr, QStringLiteral("select first 1 MAIL from ED_KLIENCI where (SYSVISIBLE=1) and "
                                      "(upper(KLIENT)=upper(:Klient)) order by SYSWHEN desc"));
        // Lower case on purpose: the lookup has to find A1 from a1, and it has to return the
        // address that the last upsert wrote.
        mail.param(0).setText("a1");
        mail.execute();
        QVERIFY(mail.next());
        QCOMPARE(mail.field(0).toText(), QStringLiteral("nowy@x.pl"));
    }

    // Each row supplies an insert into a different table that refers to a profile through the
    // parameter p, so both foreign keys are tested by the same code.
    void referencedProfileCannotBeDeleted_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::newRow("package") << "insert into ED_PACZKI (SYSID, PROFIL, NAZWA) values (1, :p, 'x')";
        QTest::newRow("ftp queue") << "insert into SENDTOFTP (PROFIL, PLIK) values (:p, 'pdf')";
    }

    void referencedProfileCannotBeDeleted()
    {
        QFETCH(QString, reference);
        test::TestDatabase tdb;
        Transaction tr(tdb.db());
        Query(tr, QStringLiteral("insert into ED_CONFIG (SYSID, NAZWA) values (3, 'Used')")).execute();
        // Profile 4 gets no reference and serves as the counter-check: deleting it has to succeed,
        // so the refusal for 3 comes from the reference.
        Query(tr, QStringLiteral("insert into ED_CONFIG (SYSID, NAZWA) values (4, 'Free')")).execute();
        Query ref(tr, reference);
        ref.param(QStringLiteral("p")).setInt(3);
        ref.execute();
        // The rows have to be committed before the failing delete, or the rollback below would
        // remove them too and the check for profile 3 would find nothing. The same Transaction
        // object is used on after the commit and after the rollback.
        tr.commit();

        Query del(tr, QStringLiteral("delete from ED_CONFIG where SYSID=:SysID"));
        del.param(QStringLiteral("SysID")).setInt(3);
        try {
            del.execute();
            QFAIL("a referenced profile was deleted");
        } catch (const DbError &e) {
            // The code is compared because another DbError, such as a misspelled column, would
            // also land here without proving anything about the reference.
            QCOMPARE(e.gdsCode(), gds::ForeignKey);
        }
        tr.rollback();
        QCOMPARE(scalar(tr, "select count(*) from ED_CONFIG where SYSID=3 and NAZWA='Used'"), 1);
        del.param(QStringLiteral("SysID")).setInt(4);
        del.execute();
        QCOMPARE(scalar(tr, "select count(*) from ED_CONFIG"), 1);

        // The other side of the same foreign key: a queue entry cannot name a profile that does
        // not exist.
        Query orphan(tr, QStringLiteral("insert into SENDTOFTP (PROFIL, PLIK) values (99, 'pdf')"));
        QVERIFY_THROWS_EXCEPTION(DbError, orphan.execute());
    }

    // The expected result is the user's SYSID, or 0 for a refusal. JAN and KASIA are not seeded;
    // the login test adds them before each row.
    void login_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<qint64>("result");
        const QByteArray admin = adminScrambled();
        QTest::newRow("administrator") << "ADMINISTRATOR" << admin << qint64(1);
        QTest::newRow("name in any case") << "administrator" << admin << qint64(1);
        QTest::newRow("wrong password") << "ADMINISTRATOR" << Scramble("wrong") << qint64(0);
        // Scrambling keeps prefixes, so a shorter password is a prefix of the stored bytes.
        QTest::newRow("prefix of the password") << "ADMINISTRATOR" << admin.left(admin.size() - 1) << qint64(0);
        // SQL pads the shorter string when it compares, so a plain equals can treat a value and
        // the same value with a trailing blank as equal. For binary strings Firebird pads with the
        // zero byte, which the next row covers. Both have to be refused.
        QTest::newRow("password with a trailing blank") << "ADMINISTRATOR" << admin + ' ' << qint64(0);
        QTest::newRow("password with a trailing NUL") << "ADMINISTRATOR" << admin + '\0' << qint64(0);
        QTest::newRow("unknown user") << "NOBODY" << admin << qint64(0);
        QTest::newRow("server's call") << "SYSTEM" << QByteArray() << qint64(0);
        // The password is the right one for KASIA, so ISACTIVE=0 is what has to cause the refusal.
        QTest::newRow("inactive user") << "KASIA" << Scramble("KASIA") << qint64(0);
        QTest::newRow("active user, initial password") << "JAN" << Scramble("JAN") << qint64(7);
    }

    void login()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, password);
        QFETCH(qint64, result);
        test::TestDatabase tdb;
        {
            // The users are added in a transaction that is committed and closed first, because
            // ::login opens its own and would not see uncommitted rows.
            Transaction tr(tdb.db());
            Query add(tr, QStringLiteral("insert into SYSUSER (SYSID, NAZWA, OPIS, ISACTIVE, HASLO) values (:i, :n, '', :a, :h)"));
            for (const auto &[id, user, active] : {std::tuple{7, "JAN", 1}, std::tuple{8, "KASIA", 0}}) {
                add.param(0).setInt(id);
                add.param(1).setText(QLatin1String(user));
                add.param(2).setInt(active);
                // The initial password is the user's own name, scrambled, which is what the JAN
                // and KASIA rows send.
                add.param(3).setBytes(Scramble(user));
                add.execute();
            }
            tr.commit();
        }
        QCOMPARE(::login(tdb.db(), name, password), result);
    }

    // A login belongs to its connection and outlasts the transaction it was made in, since ::login
    // and changePassword each use their own. The steps build on one another, so their order cannot
    // be changed.
    void sessionOfTheConnection()
    {
        test::TestDatabase tdb;
        Database &db = tdb.db();
        const QByteArray oldPass = adminScrambled();
        // The explicit length carries the bytes after the embedded NUL; built from the bare
        // literal, the array would stop there. Together with the tab and the non-ASCII letter this
        // shows that passwords are handled as raw bytes.
        const QByteArray newPass = Scramble(QByteArray("nowe\tha\0sło ", 12));
        QCOMPARE(changePassword(db, oldPass, newPass), 0); // nobody logged in

        QCOMPARE(::login(db, "ADMINISTRATOR", oldPass), 1);
        auto other = tdb.connectAgain(); // another connection has no session
        QCOMPARE(changePassword(*other, oldPass, newPass), 0);
        // A wrong old password is refused but leaves the session open, as the successful change
        // right after it shows.
        QCOMPARE(changePassword(db, Scramble("wrong"), newPass), 0);
        QVERIFY(changePassword(db, oldPass, newPass) != 0);
        QCOMPARE(::login(*other, "ADMINISTRATOR", oldPass), 0);
        // This also logs the second connection in, which the last two checks need.
        QCOMPARE(::login(*other, "ADMINISTRATOR", newPass), 1);

        {
            Transaction tr(db);
            Query(tr, QStringLiteral("execute procedure LOGOUT")).execute();
            tr.commit();
        }
        // newPass is the current password by now, so the logout is the one thing left that can
        // cause the refusal.
        QCOMPARE(changePassword(db, newPass, oldPass), 0);

        // A failed login ends the connection's earlier session.
        QCOMPARE(::login(*other, "ADMINISTRATOR", Scramble("wrong")), 0);
        // The old password given here is correct and this connection was logged in earlier, so a
        // result of 0 shows that the failed login closed that session.
        QCOMPARE(changePassword(*other, newPass, oldPass), 0);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
