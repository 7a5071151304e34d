// The administrator module on a real database in the data module's shared
// transaction; what it stores is checked through the real login dialog.
#include "tests/client/ClientFixture.h"

#include "client/admin/DataSetModel.h"
#include "client/admin/FFormUsers.h"
#include "client/admin/RecordNavigator.h"
#include "client/startup/FDM.h"
#include "client/startup/FFormLogin.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/passwd.h"
#include "common/text/Cp1250.h"
#include "tests/support/BoxRecorder.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WindowCheck.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace quillor;
using client::DataSetModel;
using client::TDM;
using client::TFormLogin;
using client::TFormUsers;

// init() gives each test a new database with its seeded users, and a data module connected to it.
// The dialog works through m_dm, while loginWith() goes through m_db->db(), a separate connection,
// so a login there succeeds or fails on what was committed and not on what the dialog still holds.
class TestUsers : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::ClientFixture> m_ws;
    std::unique_ptr<test::TestDatabase> m_db;
    std::unique_ptr<TDM> m_dm;

    void run(const QString &sql)
    {
        db::Transaction tr(m_db->db());
        db::Query q(tr, sql);
        q.execute();
        tr.commit();
    }

    // The key LOGIN answers for what is typed into the login dialog (0: refused).
    int loginWith(const QString &name, const QString &password)
    {
        test::BoxRecorder refusals;
        // Armed before Login() is called, because the modal dialog keeps control until it is
        // closed.
        test::whenShown<TFormLogin>([=](TFormLogin *dialog) {
            dialog->findChild<QLineEdit *>("Nazwa")->insert(name);
            dialog->findChild<QLineEdit *>("Haslo")->insert(password);
            QTest::mouseClick(dialog->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
            // Still open after the click means refused; without the reject() the modal call would
            // not return. The second handler is armed just for a name and password that agree in
            // upper case, as "łucja" and "Łucja" do, so a login with TAJNE1 leaves no handler
            // waiting for a dialog that does not come.
            if (dialog->isVisible())
                dialog->reject();
            // With the initial password the change follows; it is left for later.
            else if (dialog->result() == QDialog::Accepted && name.toUpper() == password.toUpper())
                test::whenShown<TFormLogin>([](TFormLogin *change) { change->reject(); });
        });
        return TFormLogin::Login(m_db->db());
    }

    static DataSetModel *rows(TFormUsers &users) { return users.findChild<DataSetModel *>("QUsers"); }
    static QStringList logins(TFormUsers &users)
    {
        QStringList list;
        for (int row = 0; row < rows(users)->rowCount(); ++row)
            list << rows(users)->value(row, "NAZWA").toString();
        return list;
    }
    static void click(TFormUsers &users, const char *name)
    {
        QTest::mouseClick(users.findChild<QAbstractButton *>(name), Qt::LeftButton);
    }
    static QAction *item(TFormUsers &users, const char *name) { return users.findChild<QAction *>(name); }
    // A login that is not listed gives row -1, and the answer of setCurrent() is what is checked.
    // By default a failed QVERIFY leaves this helper alone: the calling test is marked failed but
    // runs on.
    static void select(TFormUsers &users, const QString &login)
    {
        QVERIFY(rows(users)->setCurrent(int(logins(users).indexOf(login))));
    }

private slots:
    // The order matters: the rows are seeded and committed before the module connects, and the
    // connection settings are in place before connect().
    void init()
    {
        m_ws = std::make_unique<test::ClientFixture>();
        m_db = std::make_unique<test::TestDatabase>();
        {
            db::Transaction tr(m_db->db());
            db::Query q(tr, "insert into SYSUSER (SYSID, NAZWA, OPIS, ISACTIVE, HASLO) values (:i, :n, :o, :a, :h)");
            struct User { int key; const char *name; const char *opis; int active; };
            // One active and one inactive user, with keys after the administrator's 1. The names
            // are UTF-8 literals and go through fromUtf8() so that the Polish letters arrive
            // intact.
            for (const User &u : {User{2, "ANNA", "Anna Wiśniewska", 1}, User{3, "BOGDAN", "Bogdan Zając", 0}}) {
                q.param("i").setInt(u.key);
                q.param("n").setText(QString::fromUtf8(u.name));
                q.param("o").setText(QString::fromUtf8(u.opis));
                q.param("a").setInt(u.active);
                q.param("h").setBytes(Scramble("TAJNE1"));
                q.execute();
            }
            tr.commit();
        }
        // Matches the highest key seeded above, so the next user added gets 4, the key the new
        // user's login is expected to answer. Seeding a further user means raising it too.
        run("set generator GEN_SYSUSER to 3");
        m_dm = std::make_unique<TDM>();
        m_dm->DB.setConnectionString(m_db->path());
        m_dm->DB.setUser("SYSDBA");
        m_dm->DB.setAfterConnect({}); // the module opens on a session already logged in
        m_dm->DB.connect();
    }

    void cleanup()
    {
        // Reverse of init(): the module lets go of the database before the database goes, and the
        // workspace is left until last.
        m_dm.reset();
        m_db.reset();
        m_ws.reset();
    }

    void takesTheOwnersPlaceAndShowsThreeColumns()
    {
        QWidget owner;
        owner.setGeometry(20, 30, 760, 520);
        owner.show();
        TFormUsers users(*m_dm, &owner);
        // The place is taken in the constructor, before show(). The later check uses plain numbers
        // because the owner is hidden by then.
        QCOMPARE(users.geometry(), owner.geometry());
        owner.hide(); // as the generator does
        users.show();
        QCOMPARE(users.geometry(), QRect(20, 30, 760, 520));
        QVERIFY(QTest::qWaitForWindowExposed(&users));
        const QString faults = test::windowFaults(users);
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
        const QStringList texts = test::windowTexts(users);
        for (const char *text : {"Konfiguracja", "Login", "Imię i nazwisko", "Prac", "Cofnij"})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);

        // The columns fill the list: no empty strip beside them, none hidden behind a scroll bar.
        auto *grid = users.findChild<QTableView *>("DBGrid1");
        QCOMPARE(grid->horizontalHeader()->length(), grid->viewport()->width());
        // Model column 3 holds the active flag as a check state; row 0 is ADMINISTRATOR, who is
        // active.
        QCOMPARE(rows(users)->index(0, 3).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
        users.reject();
    }

    void newUserLogsInWithHisNameAsPassword_data()
    {
        // typed goes into the new row, atLogin serves later as both name and password, and stored
        // is the upper-case form expected in the row and in the message. The Polish row needs ł
        // folded to Ł, which an ASCII-only conversion would leave alone.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("atLogin");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("pasted");  // into the row, past the editor's upper-casing
        QTest::addColumn<bool>("postFirst"); // with the navigator, or by "Zapisz i zamknij" alone
        QTest::newRow("typed in upper case") << "JKOWALSKI" << "JKOWALSKI" << "JKOWALSKI" << false << true;
        QTest::newRow("typed in lower case") << "jkowalski" << "jkowalski" << "JKOWALSKI" << false << true;
        QTest::newRow("lower case at login too") << "JKowalski" << "jkowalski" << "JKOWALSKI" << false << true;
        QTest::newRow("Polish letters") << "łucja" << "Łucja" << "ŁUCJA" << false << true;
        QTest::newRow("lower case in the row") << "jkowalski" << "jkowalski" << "JKOWALSKI" << true << true;
        QTest::newRow("posted by closing") << "jkowalski" << "JKOWALSKI" << "JKOWALSKI" << false << false;
    }

    void newUserLogsInWithHisNameAsPassword()
    {
        QFETCH(QString, typed);
        QFETCH(QString, atLogin);
        QFETCH(QString, stored);
        QFETCH(bool, pasted);
        QFETCH(bool, postFirst);
        // Lives outside the dialog's block, because the message about the password may come from
        // the post or from the closing click and is compared after both.
        test::BoxRecorder boxes;
        {
            TFormUsers users(*m_dm);
            users.show();
            click(users, "nbInsert");
            QCOMPARE(rows(users)->state(), DataSetModel::State::Insert);
            auto *login = users.findChild<QLineEdit *>("EditLogin");
            QVERIFY(login);
            if (pasted) {
                QTest::keyClick(login, Qt::Key_Escape); // the editor goes, the row stays new
                // Written straight to the model, so the upper-casing expected below cannot come
                // from the edit field.
                rows(users)->setValue("NAZWA", typed);
            } else {
                login->insert(typed);
            }
            if (postFirst) {
                click(users, "nbPost");
                QCOMPARE(rows(users)->state(), DataSetModel::State::Browse);
                QCOMPARE(rows(users)->value("NAZWA").toString(), stored);
                QCOMPARE(rows(users)->value("ISACTIVE").toInt(), 1); // the database's default
            }
            // Without postFirst the row is still in Insert here, and this click has to post it as
            // well as save and close.
            click(users, "BitBtn1");
            QVERIFY(!users.isVisible());
        }
        // No question, but the initial password said.
        QCOMPARE(boxes.texts(), QStringList{"Użytkownik " + stored + " otrzymał hasło inicjalne " + stored
                                            + ".\rPo zapisaniu zmian może się nim zalogować; przy pierwszym logowaniu "
                                              "program poprosi go o nowe hasło."});
        QVERIFY(m_dm->Trn.isActive());          // the retaining commit keeps it for the generator
        // 4 is the generator's 3 plus one. The second try shows that the password the seeded users
        // have does not open the new account.
        QCOMPARE(loginWith(atLogin, atLogin), 4);
        QCOMPARE(loginWith(atLogin, "TAJNE1"), 0);
    }

    void loginShorterThanThreeStaysInEditing()
    {
        test::BoxRecorder boxes;
        TFormUsers users(*m_dm);
        users.show();
        click(users, "nbInsert");
        users.findChild<QLineEdit *>("EditLogin")->insert("ab");
        click(users, "nbPost");
        QCOMPARE(rows(users)->state(), DataSetModel::State::Insert);
        click(users, "BitBtn1");
        QVERIFY(users.isVisible()); // the post failed, so nothing was saved
        QCOMPARE(boxes.texts(), QStringList());
        // Esc closes the cell editor, then drops the new row; the dialog stays.
        QTest::keyClick(users.findChild<QLineEdit *>("EditLogin"), Qt::Key_Escape);
        QCOMPARE(rows(users)->state(), DataSetModel::State::Insert);
        // The second Esc goes to the grid, since the field that took the first is closed by then.
        QTest::keyClick(users.findChild<QTableView *>("DBGrid1"), Qt::Key_Escape);
        QCOMPARE(rows(users)->state(), DataSetModel::State::Browse);
        QVERIFY(users.isVisible());
        QCOMPARE(logins(users), (QStringList{"ADMINISTRATOR", "ANNA"}));
        click(users, "BitBtn1");
        QVERIFY(!users.isVisible());
    }

    void inactiveUsersFollowTheFilterAndUserZeroNever()
    {
        TFormUsers users(*m_dm);
        users.show();
        QVERIFY(!item(users, "N1")->isChecked());
        QCOMPARE(logins(users), (QStringList{"ADMINISTRATOR", "ANNA"}));
        item(users, "N1")->trigger();
        QVERIFY(item(users, "N1")->isChecked());
        QCOMPARE(logins(users), (QStringList{"ADMINISTRATOR", "ANNA", "BOGDAN"})); // not SYSTEM, key 0

        select(users, "ANNA");
        // Unchecking opens the row for editing but does not post it; the reload that follows must
        // not lose the change.
        QVERIFY(rows(users)->setData(rows(users)->index(rows(users)->current(), 3), Qt::Unchecked,
                                     Qt::CheckStateRole));
        QCOMPARE(rows(users)->state(), DataSetModel::State::Edit);
        item(users, "N1")->trigger(); // posts Anna first, then reads the active ones only
        QVERIFY(!item(users, "N1")->isChecked());
        QCOMPARE(logins(users), QStringList{"ADMINISTRATOR"});
        click(users, "BitBtn1");
        QCOMPARE(loginWith("ANNA", "TAJNE1"), 0); // inactive users cannot log in
    }

    void passwordReset_data()
    {
        // The password that works afterwards tells the outcome: ANNA means the reset was
        // committed, TAJNE1 that the stored password was kept. closeWith is a button's name, or
        // "close" for closing the window itself.
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("closeWith");
        QTest::addColumn<QString>("password"); // the one that logs in afterwards
        QTest::newRow("reset and saved") << true << "BitBtn1" << "ANNA";
        QTest::newRow("reset and cancelled") << true << "BitBtn2" << "TAJNE1";
        QTest::newRow("reset and closed") << true << "close" << "TAJNE1";
        QTest::newRow("not confirmed") << false << "BitBtn1" << "TAJNE1";
    }

    void passwordReset()
    {
        QFETCH(bool, yes);
        QFETCH(QString, closeWith);
        QFETCH(QString, password);
        test::BoxRecorder boxes;
        {
            TFormUsers users(*m_dm);
            users.show();
            select(users, "ANNA");
            // Set before the item is triggered, because the question is asked and answered inside
            // that call.
            boxes.answer(yes ? ui::BoxButton::Yes : ui::BoxButton::No);
            QVERIFY(item(users, "N2")->isEnabled());
            item(users, "N2")->trigger();
            // Closing the window must drop the reset as the cancel button does, although the
            // message has already said it was done.
            if (closeWith == "close")
                users.close();
            else
                click(users, qPrintable(closeWith));
            QVERIFY(!users.isVisible());
        }
        QStringList expected{"Czy przywrócić Użytkownikowi ANNA hasło inicjalne ?\r(zostanie nadane hasło ANNA)"};
        if (yes)
            expected << "Hasło inicjalne zostało przywrócone.";
        QCOMPARE(boxes.texts(), expected);
        QCOMPARE(boxes.boxes().first().caption, QStringLiteral("Pytanie"));
        QCOMPARE(boxes.boxes().first().defaultButton, ui::BoxButton::No);
        if (yes)
            QCOMPARE(boxes.boxes().last().caption, QStringLiteral("Informacja"));
        // Typed in lower case, so this also shows that the name is matched whatever its case.
        QCOMPARE(loginWith("anna", password), 2);
    }

    void deletingAsksWithTheErrorIcon()
    {
        test::BoxRecorder boxes;
        {
            TFormUsers users(*m_dm);
            users.show();
            select(users, "ANNA");
            boxes.answer(ui::BoxButton::No);
            click(users, "nbDelete");
            QCOMPARE(logins(users), (QStringList{"ADMINISTRATOR", "ANNA"}));
            // Compared before the second click, which asks again and would add its text to the
            // list.
            QCOMPARE(boxes.texts(), QStringList{"Czy na pewno skasować Użytkownika ANNA"});
            QCOMPARE(boxes.boxes().first().icon, ui::BoxIcon::Error);
            QCOMPARE(boxes.boxes().first().defaultButton, ui::BoxButton::No);
            boxes.answer(ui::BoxButton::Yes);
            click(users, "nbDelete");
            QCOMPARE(logins(users), QStringList{"ADMINISTRATOR"});
            // The deletion reaches the other connection with this save; then ANNA is refused,
            // while the administrator with key 1 still logs in.
            click(users, "BitBtn1");
        }
        QCOMPARE(loginWith("ANNA", "TAJNE1"), 0);
        QCOMPARE(loginWith("ADMINISTRATOR", test::TestDatabase::adminPassword()), 1);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestUsers)
#include "tst_users.moc"
