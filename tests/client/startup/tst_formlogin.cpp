/*
 * Drives the login dialog in its two modes, logging in and changing a password, against a test
 * database of its own for each case. Rules of the form, such as upper-casing, length limits and
 * when OK is enabled, are checked on a dialog that is built but not shown. The static Login and
 * ChangePassword block until their dialog closes, so those cases first register a handler with
 * whenShown that fills the fields and clicks. Results are then read from the return value, the
 * recorded boxes and the HASLO column.
 */
#include "client/startup/FFormLogin.h"
#include "common/InstallSettings.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/passwd.h"
#include "common/text/Cp1250.h"
#include "tests/support/BoxRecorder.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestDatabase.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace quillor;
using client::TFormLogin;

namespace {

// In upper case because the password field upper-cases what is typed: "tajne1" on the keyboard has
// to match this value as stored.
const QString kPassword = QStringLiteral("TAJNE1");

// The widgets are found by object name, so renaming one in the dialog breaks these tests at run
// time and not when they are built; findChild gives null for an unknown name.
QLineEdit *edit(QWidget *dialog, const char *name)
{
    return dialog->findChild<QLineEdit *>(name);
}

QPushButton *okButton(QWidget *dialog)
{
    return dialog->findChild<QPushButton *>("BitBtn1");
}

} // namespace

class TestFormLogin : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDatabase> m_db;

private slots:
    // Gives user 1 a known password, stored as the login expects it: the cp1250 bytes put through
    // Scramble. It is committed so that the dialog's own transactions see it.
    void init()
    {
        m_db = std::make_unique<test::TestDatabase>();
        db::Transaction tr(m_db->db());
        tr.start();
        db::Query q(tr, "update SYSUSER set HASLO=:h where SYSID=1");
        q.param("h").setBytes(Scramble(toCp1250(kPassword)));
        q.execute();
        tr.commit();
    }
    void cleanup() { m_db.reset(); }

    void editsUpperCaseAndLimitWhatIsTyped()
    {
        TFormLogin dialog(m_db->db(), true);
        // Thirteen characters here, four Polish letters and then eleven more make 28. The field
        // keeps 20: 13 + 4 + the hyphen + two of the ten x's.
        QTest::keyClicks(edit(&dialog, "Nazwa"), "jan kowalski-");
        // keyClicks turns each character into a Latin-1 key, which cannot carry these letters, so
        // they are inserted as text.
        edit(&dialog, "Nazwa")->insert(QStringLiteral("żółć")); // typed on a Polish keyboard
        QTest::keyClicks(edit(&dialog, "Nazwa"), "-xxxxxxxxxx");
        QCOMPARE(edit(&dialog, "Nazwa")->text(), QStringLiteral("JAN KOWALSKI-ŻÓŁĆ-XX"));
        QCOMPARE(edit(&dialog, "Haslo")->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit(&dialog, "Haslo"), "tajne");
        QCOMPARE(edit(&dialog, "Haslo")->displayText(), QStringLiteral("*****"));
        // The dialog is not shown, so isVisible() would be false for every child and prove
        // nothing. isVisibleTo() asks whether the field would appear if the dialog did.
        QVERIFY(!edit(&dialog, "PowtorzHaslo")->isVisibleTo(&dialog)); // the other panel is hidden
    }

    void loginOkNeedsTwoAndThreeCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        // Exactly at both limits, two characters and three. The other rows each fall one short on
        // one side while the other field is long enough.
        QTest::newRow("both long enough") << "AB" << "ABC" << true;
        QTest::newRow("one-letter name") << "A" << "ABCDEF" << false;
        QTest::newRow("short password") << "ADMIN" << "AB" << false;
    }

    void loginOkNeedsTwoAndThreeCharacters()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        TFormLogin dialog(m_db->db(), true);
        // With both fields empty OK starts disabled, so the rows expecting true prove that editing
        // enables it.
        QVERIFY(!okButton(&dialog)->isEnabled());
        edit(&dialog, "Nazwa")->setText(name);
        edit(&dialog, "Haslo")->setText(password);
        QCOMPARE(okButton(&dialog)->isEnabled(), enabled);
    }

    // Both are typed in lower case while the database holds them in upper case, so a result of 1,
    // the user's SYSID, shows that both were converted before being sent.
    void loginSendsUpperCaseAndScrambledPassword()
    {
        test::BoxRecorder boxes;
        test::whenShown<TFormLogin>([](TFormLogin *dialog) {
            QTest::keyClicks(edit(dialog, "Nazwa"), "administrator");
            QTest::keyClicks(edit(dialog, "Haslo"), "tajne1");
            QTest::mouseClick(okButton(dialog), Qt::LeftButton);
        });
        QCOMPARE(TFormLogin::Login(m_db->db()), 1);
        QCOMPARE(boxes.texts(), QStringList());
    }

    void databaseFailureEndsTheLoginAtOnce()
    {
        // The connection is cut before the dialog opens, so the failure comes from the attempt
        // itself and not from a wrong password.
        m_db->db().disconnect();
        test::BoxRecorder boxes;
        bool keptOpen = false;
        test::whenShown<TFormLogin>([&](TFormLogin *dialog) {
            edit(dialog, "Nazwa")->setText("ADMINISTRATOR");
            edit(dialog, "Haslo")->setText(kPassword);
            QTest::mouseClick(okButton(dialog), Qt::LeftButton);
            // Read right after the click: the dialog must have closed within it, without the
            // further tries a wrong password would get. If it did stay open, reject() lets Login
            // return so that the test fails instead of hanging.
            keptOpen = dialog->isVisible();
            if (keptOpen)
                dialog->reject();
        });
        QCOMPARE(TFormLogin::Login(m_db->db()), 0);
        QVERIFY(!keptOpen);
        QCOMPARE(boxes.texts(), QStringList{"Brak połączenia z bazą danych. Sprawdź konfigurację."});
        QCOMPARE(boxes.boxes().first().caption, QStringLiteral("Błąd"));
    }

    // The standard administrator is filled in when stduser.txt lies in the current folder. The
    // password comes from the settings file that the environment variable names, so OK is enabled
    // without anything typed.
    void stdUserFillsTheStandardAdministrator()
    {
        QTemporaryDir dir;
        QFile ini(dir.filePath("quillor-install.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("StdAdminPassword=TAJNE1\r\n");
        ini.close();
        qputenv("QUILLOR_INSTALL_INI", ini.fileName().toLocal8Bit());
        // An empty file is enough. The temporary QFile closes it again at the end of the
        // statement.
        QFile(dir.filePath("stduser.txt")).open(QIODevice::WriteOnly);
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());

        QString shownName;
        test::whenShown<TFormLogin>([&](TFormLogin *dialog) {
            shownName = edit(dialog, "Nazwa")->text();
            QVERIFY(okButton(dialog)->isEnabled());
            QTest::mouseClick(okButton(dialog), Qt::LeftButton);
        });
        const int result = TFormLogin::Login(m_db->db());
        // Folder and variable belong to the whole process. They are put back before the
        // comparisons, since a failing QCOMPARE leaves the function at once and the next tests
        // would run with them changed.
        QDir::setCurrent(previous);
        qunsetenv("QUILLOR_INSTALL_INI");
        QCOMPARE(shownName, QStringLiteral("ADMINISTRATOR"));
        QCOMPARE(result, 1);
    }

    void passwordChangeOkRules_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("reason"); // said beside a disabled "OK"
        // An empty reason stands for a valid form, so the one column tells both whether OK is
        // enabled and what the label says.
        QTest::newRow("valid") << "STARE" << "NOWE1" << "NOWE1" << QString();
        QTest::newRow("same as old") << "STARE" << "STARE" << "STARE"
                                     << QStringLiteral("Nowe hasło musi różnić się od starego.");
        QTest::newRow("repeat differs") << "STARE" << "NOWE1" << "NOWE2"
                                        << QStringLiteral("Powtórzone hasło różni się od nowego.");
        // The repeat matches and the old password differs, so that length is the one rule broken;
        // the other failing rows are built the same way.
        QTest::newRow("new too short") << "STARE" << "NO" << "NO"
                                       << QStringLiteral("Nowe hasło musi mieć co najmniej 3 znaki.");
        QTest::newRow("old too short") << "ST" << "NOWE1" << "NOWE1"
                                       << QStringLiteral("Podaj stare hasło (co najmniej 3 znaki).");
    }

    void passwordChangeOkRules()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, repeat);
        QFETCH(QString, reason);
        TFormLogin dialog(m_db->db(), false);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Zmiana hasła"));
        QCOMPARE(dialog.height(), 230 + 22);
        auto *said = dialog.findChild<QLabel *>("LabelPowod");
        // Nothing is filled in yet, so the new password is too short as well; the old one's
        // complaint comes first.
        QCOMPARE(said->text(), QStringLiteral("Podaj stare hasło (co najmniej 3 znaki)."));
        edit(&dialog, "StareHaslo")->setText(oldPassword);
        edit(&dialog, "NoweHaslo")->setText(newPassword);
        edit(&dialog, "PowtorzHaslo")->setText(repeat);
        QCOMPARE(okButton(&dialog)->isEnabled(), reason.isEmpty());
        QCOMPARE(said->text(), reason);
    }

    void passwordChangeRefusesAWrongOldPasswordThreeTimes()
    {
        // Log in on this connection first: the procedure knows the user from it.
        test::whenShown<TFormLogin>([](TFormLogin *dialog) {
            edit(dialog, "Nazwa")->setText("ADMINISTRATOR");
            edit(dialog, "Haslo")->setText(kPassword);
            QTest::mouseClick(okButton(dialog), Qt::LeftButton);
        });
        QCOMPARE(TFormLogin::Login(m_db->db()), 1);

        test::BoxRecorder boxes;
        test::whenShown<TFormLogin>([](TFormLogin *dialog) {
            edit(dialog, "StareHaslo")->setText("ZLE");
            edit(dialog, "NoweHaslo")->setText("NOWE1");
            edit(dialog, "PowtorzHaslo")->setText("NOWE1");
            // All three clicks go to the same dialog, which therefore stays open after the first
            // two refusals. Nothing else here closes it, so ChangePassword returning at all shows
            // that the third refusal ends it.
            for (int i = 0; i < 3; ++i)
                QTest::mouseClick(okButton(dialog), Qt::LeftButton);
        });
        TFormLogin::ChangePassword(m_db->db(), 1);
        QCOMPARE(boxes.texts(), QStringList(3, QStringLiteral("Błędne hasło.")));

        // The right old password changes it.
        test::whenShown<TFormLogin>([](TFormLogin *dialog) {
            edit(dialog, "StareHaslo")->setText(kPassword);
            edit(dialog, "NoweHaslo")->setText("NOWE1");
            edit(dialog, "PowtorzHaslo")->setText("NOWE1");
            QTest::mouseClick(okButton(dialog), Qt::LeftButton);
        });
        // A new call gets new tries: the three refusals before do not block it.
        TFormLogin::ChangePassword(m_db->db(), 1);
        // The recorder still holds the three refusals, so the success message is the fourth box.
        QCOMPARE(boxes.boxes().size(), 4);
        QCOMPARE(boxes.texts().last(), QStringLiteral("Hasło zostało zmienione."));
        QCOMPARE(boxes.boxes().last().caption, QStringLiteral("Informacja"));
        db::Transaction tr(m_db->db());
        tr.start();
        db::Query q(tr, "select HASLO from SYSUSER where SYSID=1");
        q.execute();
        QVERIFY(q.next());
        // Plain ASCII needs no conversion to cp1250 before scrambling, unlike the general case in
        // init().
        QCOMPARE(q.field(0).toBytes(), Scramble("NOWE1"));
    }

    // The initial password is the login name: whoever logs in with it is
    // told so and asked for a new one, the old one already filled in.
    void initialPasswordIsFollowedByTheChange()
    {
        {
            // Replaces the password from init() with the login name, which is what makes it count
            // as initial.
            db::Transaction tr(m_db->db());
            db::Query q(tr, "update SYSUSER set HASLO=:h where SYSID=1");
            q.param("h").setBytes(Scramble("ADMINISTRATOR"));
            q.execute();
            tr.commit();
        }
        test::BoxRecorder boxes;
        QString oldShown;
        test::whenShown<TFormLogin>([&](TFormLogin *login) {
            QTest::keyClicks(edit(login, "Nazwa"), "administrator");
            QTest::keyClicks(edit(login, "Haslo"), "administrator");
            QTest::mouseClick(okButton(login), Qt::LeftButton);
            // Both dialogs are of the same class, so the handler for the second is registered once
            // OK on the first has been clicked. That is still in time, because the change dialog
            // opens before Login returns.
            test::whenShown<TFormLogin>([&](TFormLogin *change) {
                oldShown = edit(change, "StareHaslo")->text();
                edit(change, "NoweHaslo")->setText("WLASNE1");
                edit(change, "PowtorzHaslo")->setText("WLASNE1");
                QTest::mouseClick(okButton(change), Qt::LeftButton);
            });
        });
        // The result is the user's number even though a password change came in between.
        QCOMPARE(TFormLogin::Login(m_db->db()), 1);
        QCOMPARE(oldShown, QStringLiteral("ADMINISTRATOR"));
        // The extra parentheses keep the macro from taking the comma inside the braces as the end
        // of an argument.
        QCOMPARE(boxes.texts(), (QStringList{"Zalogowano hasłem inicjalnym.\rPodaj teraz swoje nowe hasło.",
                                             "Hasło zostało zmienione."}));
        db::Transaction tr(m_db->db());
        db::Query q(tr, "select HASLO from SYSUSER where SYSID=1");
        q.execute();
        QVERIFY(q.next());
        QCOMPARE(q.field(0).toBytes(), Scramble("WLASNE1"));
    }
};

QTEST_MAIN(TestFormLogin)
#include "tst_formlogin.moc"
