/*
 * Runs the whole start of the generator's main form: reading the settings, asking a local service
 * server for the database's parameters, creating the data module, logging in and listing the PDF
 * documents. FormCreate sets this going and much of it happens later in the event loop, so the
 * tests wait with QTRY macros for isReady() or for the fixture's count of terminations. Handlers
 * for modal dialogs and the box recorder are set up before the step that opens them. Most cases
 * break one link of the chain and check which message follows and what is left untouched.
 */
#include "tests/client/ClientFixture.h"

#include "client/admin/FFormAbout.h"
#include "client/admin/FFormConfig.h"
#include "client/generator/FFormGenerator.h"
#include "client/road/Registration.h"
#include "client/startup/FDM.h"
#include "client/startup/FFormLogin.h"
#include "common/db/FbInternal.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/protocol/ServiceServer.h"
#include "common/protocol/WorkstationExchange.h"
#include "common/text/Cp1250.h"
#include "tests/common/protocol/FakeBackend.h"
#include "tests/support/BoxRecorder.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/UrlCatcher.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>

using namespace quillor;
using client::TDM;
using client::TFormConfig;
using client::TFormGenerator;
using client::TFormLogin;

namespace {

// Answers the login dialog: types the name and the password as given (in
// lower case, to show that they are sent upper-cased) and presses OK
// `presses` times.
void answerLogin(const QString &name, const QString &password, int presses = 1)
{
    // Captures by value, because the handler runs after answerLogin has returned. The loop stops
    // as soon as the dialog closes, so a larger number of presses than needed does no harm.
    test::whenShown<TFormLogin>([=](TFormLogin *dialog) {
        auto *nameEdit = dialog->findChild<QLineEdit *>("Nazwa");
        auto *passwordEdit = dialog->findChild<QLineEdit *>("Haslo");
        QTest::keyClicks(nameEdit, name);
        QTest::keyClicks(passwordEdit, password);
        for (int i = 0; i < presses && dialog->isVisible(); ++i)
            QTest::mouseClick(dialog->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
    });
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::ClientFixture> m_ws;
    std::unique_ptr<test::TestDatabase> m_db;
    // Declared before m_server, which is built on a reference to it; members are destroyed in
    // reverse order, so the backend outlives the server.
    test::FakeBackend m_backend;
    std::unique_ptr<protocol::ServiceServer> m_server;

    // Written in cp1250, as the source folder's name has Polish letters. Both values go into one
    // arg() call, which fills the places in a single pass and leaves any percent sign within a
    // value alone.
    void writeSettings(const QString &serverLine)
    {
        m_ws->writeFile("quillor-client.ini",
                        toCp1250(QStringLiteral("; serwer Quillor\r\nQuillorServer=%1\r\nSmartSign=/bin/true\r\n"
                                                "SourceDir=%2\r\n")
                                     .arg(serverLine, m_ws->path("źródło"))));
    }

private slots:
    void init()
    {
        m_ws = std::make_unique<test::ClientFixture>();
        m_db = std::make_unique<test::TestDatabase>();
        db::Transaction tr(m_db->db());
        tr.start();
        // A LOGOUT that leaves a mark, so that the test sees whether it ran.
        db::Query logout(tr, "alter procedure LOGOUT as begin update SLOWNIKI set OPIS='LOGOUT' where SYSID=0; end");
        logout.execute();
        tr.commit();

        // The start reads these by position: 0 becomes the connection string, 1 the user and 2 the
        // password, as the first test checks.
        m_backend.params[0] = m_db->path();
        m_backend.params[1] = QStringLiteral("SYSDBA");
        m_backend.params[2] = QString(120, u'h'); // with the path, far beyond 99 characters
        m_server = std::make_unique<protocol::ServiceServer>(m_backend);
        // Port "0" lets the system pick a free one, so the settings naming the port can be written
        // only once the server listens.
        QVERIFY(m_server->startListening("0"));
        writeSettings(QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort()));
        // Two of these four count as documents: a.pdf and b.PDF, whatever the case of the
        // extension. The hidden file and the text file must be left out.
        m_ws->writeFile("źródło/a.pdf", "%PDF-1.4");
        m_ws->writeFile("źródło/b.PDF", "%PDF-1.4");
        m_ws->writeFile("źródło/.ukryty.pdf", "%PDF-1.4");
        m_ws->writeFile("źródło/opis.txt", "x");
    }

    // Taken down in the reverse order of init(): the server that hands out the database's path
    // goes before the database, and the fixture's folder last.
    void cleanup()
    {
        m_server.reset();
        m_db.reset();
        m_ws.reset();
    }

    // The start that meets no obstacle, checked from the settings through to the LOGOUT at the
    // end. The block matters: the generator has to be destroyed before the mark left by LOGOUT can
    // be looked for.
    void startReachesTheDataModuleAndLogsIn()
    {
        // Stands in for a tool unpacked by an earlier start, to show that an existing file is not
        // overwritten.
        m_ws->writeFile("tools/pdftk", "stary pdftk");
        test::BoxRecorder boxes;
        answerLogin("administrator", test::TestDatabase::adminPassword().toLower());
        {
            TFormGenerator generator;
            generator.FormCreate();
            // FormCreate returns before the server has answered; this keeps the event loop running
            // until the form says it is ready.
            QTRY_VERIFY(generator.isReady());
            TDM *dm = generator.dataModule();
            QCOMPARE(dm->DB.connectionString(), m_db->path());
            QCOMPARE(dm->DB.impl().user, QStringLiteral("SYSDBA"));
            // All 120 characters have to arrive, so a cut anywhere between the server and the
            // connection would show here.
            QCOMPARE(dm->DB.impl().password, QString(120, u'h'));
            QCOMPARE(dm->WorkFolder, m_ws->workFolder());
            for (const QString &sub : TDM::workSubFolders())
                QVERIFY(QFileInfo(m_ws->workFolder() + "/" + sub).isDir());
            QCOMPARE(dm->SourceFolder, m_ws->path("źródło"));
            QCOMPARE(dm->SignerPath, QStringLiteral("/bin/true"));
            QCOMPARE(dm->SessionUser, 1);
            QTRY_VERIFY(generator.isVisible());
            QCOMPARE(generator.documents().size(), 2);
            // The noun follows the number: 2 takes "dokumenty", while the empty folder further
            // down expects "0 dokumentów".
            QCOMPARE(generator.findChild<QLabel *>("LabelCount")->text(), QStringLiteral("2 dokumenty"));
            QCOMPARE(boxes.texts(), QStringList());

            // The tools came out of BINSY once; the one already there stays.
            QCOMPARE(m_ws->readFile("tools/pdftk"), QByteArray("stary pdftk"));
            QVERIFY(QFileInfo(m_ws->path("tools/pdftotext")).isExecutable());
            QVERIFY(!m_ws->readFile("tools/xpdfrc").isEmpty());
            QVERIFY(!m_ws->readFile("tools/Latin2.unicodeMap").isEmpty());
            // The character map is data, so unlike pdftotext it must not get the right to execute.
            QVERIFY(!QFileInfo(m_ws->path("tools/Latin2.unicodeMap")).isExecutable());
            // No mark yet: LOGOUT must not have run while the generator is still in use.
            QCOMPARE(m_db->slownikiText(), QString());

            // The menu's password change asks first, then opens the dialog
            // in its other mode.
            bool changeMode = false;
            test::whenShown<TFormLogin>([&](TFormLogin *dialog) {
                changeMode = dialog->windowTitle() == QStringLiteral("Zmiana hasła");
                dialog->reject();
            });
            // Queued before the trigger, since the question and the dialog both come up inside
            // trigger(), which returns when they are closed.
            boxes.answer(ui::BoxButton::Yes);
            generator.findChild<QAction *>("Zmianahasa1")->trigger();
            QVERIFY(changeMode);
            QCOMPARE(boxes.texts(), QStringList{"Czy chcesz teraz zmienić swoje hasło ?"});

            // The about box is shown while the generator hides.
            bool hiddenMeanwhile = false;
            test::whenShown<client::TFormAbout>([&](client::TFormAbout *about) {
                hiddenMeanwhile = !generator.isVisible();
                about->accept();
            });
            generator.findChild<QAction *>("OQuillor1")->trigger();
            QVERIFY(hiddenMeanwhile);
            QVERIFY(generator.isVisible());
        }
        // Destroying the generator is what logs out. The count beside it shows that an ordinary
        // end does not go through the forced termination.
        QCOMPARE(m_db->slownikiText(), QStringLiteral("LOGOUT"));
        QCOMPARE(m_ws->terminated, 0);
    }

    // FormCreate is not called, so no server or login takes part; this is about the layout alone.
    void startPageKeepsItsWidthForADeepSourceFolder()
    {
        TFormGenerator generator;
        const int width = generator.width();
        auto *folder = generator.findChild<QLabel *>("LabelSourceFolder");
        folder->setText(QStringLiteral("/home/użytkownik/Dokumenty/Faktury do wysłania w tym miesiącu/"
                                       "oddział północny/sprzedaż hurtowa"));
        generator.show(); // laid out at once; it hides itself later, not being ready
        QCOMPARE(generator.width(), width);
        // Compares the height the text needs at the label's present width with the height it got.
        // A label that did not wrap, or was given too little room, would fail.
        QVERIFY(folder->heightForWidth(folder->width()) <= folder->height()); // wrapped, not cut
        // The profile list takes the row's width; its button stays beside it.
        auto *profiles = generator.findChild<QWidget *>("ComboProfile");
        auto *button = generator.findChild<QWidget *>("SpeedButton1");
        QVERIFY(profiles->width() > width / 2);
        // right() is the last pixel inside the list, so the difference is the gap up to the
        // button, kept under 20 pixels.
        QVERIFY(button->x() - profiles->geometry().right() < 20);
    }

    // The server and the database are both reached, so the data module exists, but no session
    // begins. Hence there is nothing to log out of, and the tools, which need the database, are
    // not unpacked.
    void threeWrongLoginsEndTheProgramWithoutLogout()
    {
        test::BoxRecorder boxes;
        answerLogin("administrator", "zle haslo", 3);
        {
            TFormGenerator generator;
            generator.FormCreate();
            QTRY_COMPARE(m_ws->terminated, 1);
            QVERIFY(!generator.dataModule()->DB.isConnected());
            QCOMPARE(generator.dataModule()->SessionUser, 0);
        }
        // Three boxes for three presses, although the program is ended once.
        QCOMPARE(boxes.texts(), QStringList(3, QStringLiteral("Błędna nazwa użytkownika / błędne hasło")));
        QCOMPARE(boxes.boxes().first().caption, QStringLiteral("Uwaga"));
        QCOMPARE(m_db->slownikiText(), QString());
        QVERIFY(!QFile::exists(m_ws->path("tools/pdftotext")));
    }

    void noServerAsksWhetherToConfigure()
    {
        // Kept for the whole test, so that the port stays one that refuses connections during both
        // starts.
        const test::RefusedPort closed;
        const quint16 port = closed.port();
        writeSettings(QStringLiteral("127.0.0.1:%1").arg(port));
        // Taken before the first start, to be compared byte for byte after the second.
        const QByteArray before = m_ws->readFile("quillor-client.ini");

        {
            // The two answers run in blocks of their own, so that the first form and its recorder
            // are gone before the second start begins.
            test::BoxRecorder boxes; // No: the program ends
            TFormGenerator generator;
            generator.FormCreate();
            QTRY_COMPARE(m_ws->terminated, 1);
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes().first().caption, QStringLiteral("Uwaga"));
            QCOMPARE(boxes.boxes().first().icon, ui::BoxIcon::Error);
            QVERIFY(boxes.texts().first().startsWith("Generator Quillorów nie może się połączyć z serwerem.\r"));
            QVERIFY(boxes.texts().first().endsWith("\rCzy chcesz skonfigurować połączenie z serwerem ?"));
        }
        {
            test::BoxRecorder boxes;
            boxes.answer(ui::BoxButton::Yes);
            QString shownHost, shownFolder;
            int shownPort = 0;
            test::whenShown<TFormConfig>([&](TFormConfig *dialog) {
                shownHost = dialog->Adres->text();
                shownPort = dialog->Port->value();
                shownFolder = dialog->Folder->text();
                QTest::mouseClick(dialog->findChild<QPushButton *>("BitBtn2"), Qt::LeftButton);
            });
            TFormGenerator generator;
            generator.FormCreate();
            // The fixture counts on from the first block: one termination there and one here.
            // Cancelling the configuration therefore ends the program just as declining it does.
            QTRY_COMPARE(m_ws->terminated, 2);
            QCOMPARE(shownHost, QStringLiteral("127.0.0.1"));
            QCOMPARE(shownPort, int(port)); // any TCP port is shown as configured
            QCOMPARE(shownFolder, m_ws->path("źródło"));
        }
        QCOMPARE(m_ws->restarted, 0);
        QCOMPARE(m_ws->readFile("quillor-client.ini"), before); // "Anuluj" writes nothing
    }

    // A server that took the connection but never greets (the kernel held it
    // for a listener that never accepted) counts, after the exchange's
    // time-out, as one that cannot be reached.
    void aSilentServerAsksAsARefusedOneDoes()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        writeSettings(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
        test::BoxRecorder boxes; // No: the program ends
        TFormGenerator generator;
        auto *exchange = generator.findChild<protocol::WorkstationExchange *>();
        QVERIFY(exchange);
        // Shortens the wait to 300 ms so that the test need not sit through the usual one. It has
        // to come before FormCreate, which starts the exchange; the object is already there as a
        // child of the form.
        exchange->setTimeout(300);
        generator.FormCreate();
        QTRY_COMPARE(m_ws->terminated, 1);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().icon, ui::BoxIcon::Error);
        QVERIFY(boxes.texts().first().startsWith("Generator Quillorów nie może się połączyć z serwerem.\r"));
        // Without the server's answer the start never gets as far as creating the data module.
        QVERIFY(!generator.dataModule());
    }

    // Documents left in PdfRest end the start, and the folder is opened so that the user can clear
    // it. The other leftover, in Txt, is treated differently: it is deleted without a word.
    void leftoversOfAnEarlierRunStopTheStart()
    {
        m_ws->writeFile("data/Quillor/PdfRest/stary.pdf", "%PDF-1.4");
        m_ws->writeFile("data/Quillor/Txt/stary.txt", "x");
        test::UrlCatcher opened;
        test::BoxRecorder boxes;
        TFormGenerator generator;
        generator.FormCreate();
        QTRY_COMPARE(m_ws->terminated, 1);
        QCOMPARE(boxes.texts(), QStringList{"W folderze " + m_ws->workFolder() + "/PdfRest\r"
                                            "znajdują się dokumenty z poprzedniego przetwarzania.\r"
                                            "Przed podpisaniem nowych dokumentów należy wyczyścić ten folder."});
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(m_ws->workFolder() + "/PdfRest")});
        QVERIFY(!QFile::exists(m_ws->workFolder() + "/Txt/stary.txt")); // emptied at every start
        // The program points to the leftover document but must not remove it.
        QVERIFY(QFile::exists(m_ws->workFolder() + "/PdfRest/stary.pdf"));
    }

    // The journal of a registration that died waits for the start that gets
    // past the left documents: this one still ends before the database is
    // used, and the clerk is not asked to log in for it.
    void leftoversStopTheStartBeforeAJournalIsSettled()
    {
        m_ws->writeFile("data/Quillor/PdfRest/stary.pdf", "%PDF-1.4");
        const QString pdf = m_ws->path("źródło/a.pdf");
        const QString journal = client::journalPath(m_ws->workFolder(), 1);
        // One journal entry for a document that is really in the source folder, recorded with its
        // present identity, so that the journal looks like one a registration left behind.
        QVERIFY(client::writeJournal(journal, {1, {{"a.pdf", pdf, client::textFileOf(m_ws->workFolder(), "a.pdf"),
                                                    client::signatureFileOf(m_ws->workFolder(), "a.pdf"),
                                                    client::fileIdentity(pdf)}}}));
        bool askedToLogIn = false;
        QTimer loginWatch;
        loginWatch.setInterval(5);
        // A login dialog is not expected here, so it is watched for instead of being answered:
        // every 5 ms the top-level windows are searched. Rejecting one that does appear lets the
        // start go on, and the test then fails on the flag instead of hanging.
        connect(&loginWatch, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *login = qobject_cast<TFormLogin *>(w); login && login->isVisible()) {
                    askedToLogIn = true;
                    login->reject();
                }
        });
        // Started before FormCreate, so that a login at any point of the start is caught.
        loginWatch.start();
        test::UrlCatcher opened;
        test::BoxRecorder boxes;
        TFormGenerator generator;
        generator.FormCreate();
        QTRY_COMPARE(m_ws->terminated, 1);
        QVERIFY(!askedToLogIn);
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY(boxes.texts().first().startsWith("W folderze " + m_ws->workFolder() + "/PdfRest\r"));
        // Journal and document must both still be there: settling the registration is left to a
        // later start.
        QVERIFY(QFile::exists(journal));
        QVERIFY(QFile::exists(pdf));
    }

    // Here the server answers, and it is the signer's file that does not exist. The question has
    // No as its default button, so pressing Enter without reading does not go on without a signer.
    void missingSignerAsksWhetherToGoOn()
    {
        m_ws->writeFile("quillor-client.ini",
                        QStringLiteral("QuillorServer=127.0.0.1:%1\r\nSmartSign=%2\r\nSourceDir=%3\r\n")
                            .arg(m_server->serverPort())
                            .arg(m_ws->path("brak/podpis"), m_ws->path("źródło"))
                            .toUtf8());
        test::BoxRecorder boxes; // No
        TFormGenerator generator;
        generator.FormCreate();
        QTRY_COMPARE(m_ws->terminated, 1);
        // One box and no login handler: the refusal ends the start before anyone has to log in.
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().caption, QStringLiteral("Błąd"));
        QCOMPARE(boxes.boxes().first().defaultButton, ui::BoxButton::No);
        QCOMPARE(boxes.texts().first(), "Program jest nieskonfigurowany lub brak pliku\r" + m_ws->path("brak/podpis")
                                            + "\r(aplikacja do podpisywania dokumentów)\r"
                                              "Czy pomimo braku programu SmartSign uruchomić Generator ?");
    }

    // An empty source folder is noticed after the login, which is why this case answers the dialog
    // with the right password. The user is told of the empty folder first and then offered the
    // administration module.
    void noDocumentsOffersTheAdministrator()
    {
        // The names are UTF-8 literals with Polish letters, so they are converted explicitly
        // before the path is built.
        for (const char *name : {"źródło/a.pdf", "źródło/b.PDF"})
            QFile::remove(m_ws->path(QString::fromUtf8(name)));
        test::BoxRecorder boxes; // No to the administration module
        answerLogin("administrator", test::TestDatabase::adminPassword());
        TFormGenerator generator;
        generator.FormCreate();
        QTRY_COMPARE(m_ws->terminated, 1);
        QCOMPARE(generator.findChild<QLabel *>("LabelCount")->text(), QStringLiteral("0 dokumentów"));
        QCOMPARE(boxes.texts(), (QStringList{"W folderze źródłowym\r" + m_ws->path("źródło")
                                                 + "\rnie znaleziono dokumentów PDF.",
                                             "Czy uruchomić moduł Administratora ?"}));
    }

    void anErrorOnTheConnectionEndsTheProgram()
    {
        // A peer that accepts and drops the connection before any answer.
        QTcpServer dropping;
        QVERIFY(dropping.listen(QHostAddress::LocalHost));
        // The handler is tied to the listener, so it is gone when the listener is. abort() closes
        // the socket at once, without waiting for anything to be sent.
        connect(&dropping, &QTcpServer::newConnection, &dropping, [&] {
            QTcpSocket *peer = dropping.nextPendingConnection();
            peer->abort();
            peer->deleteLater();
        });
        writeSettings(QStringLiteral("127.0.0.1:%1").arg(dropping.serverPort()));
        test::BoxRecorder boxes;
        TFormGenerator generator;
        generator.FormCreate();
        QTRY_COMPARE(m_ws->terminated, 1);
        // A connection that was made and then lost gets a plain error, without the offer to
        // configure that a refused or silent server brings.
        QCOMPARE(boxes.texts(), QStringList{"Wystąpił błąd przy połączeniu z serwerem."});
        QCOMPARE(boxes.boxes().first().caption, QStringLiteral("Błąd"));
        QVERIFY(!generator.dataModule());
    }

    void applicationTitleCaptionsTheStandardBoxOnly()
    {
        // The application's name is shared by the whole process, so it is kept here and put back
        // at the end for the tests that follow.
        const QString previous = QCoreApplication::applicationName();
        client::setApplicationTitle();
        test::BoxRecorder boxes;
        ui::standardErrorBox(QStringLiteral("x"));
        QCOMPARE(boxes.boxes().first().caption, QStringLiteral("Quillor"));
        // A display name of its own would be appended to every window's
        // caption on the desktop; the title follows the application's name.
        QCoreApplication::setApplicationName(QStringLiteral("inna"));
        // Qt falls back on the application's name while no display name has been set, so following
        // the change proves that setApplicationTitle() did not set one.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("inna"));
        QCoreApplication::setApplicationName(previous);
    }

    void unreadableSettingsOpenTheDialogWithDefaults()
    {
        QFile::remove(m_ws->settingsPath());
        test::BoxRecorder boxes;
        QString shownHost;
        int shownPort = 0;
        test::whenShown<TFormConfig>([&](TFormConfig *dialog) {
            shownHost = dialog->Adres->text();
            shownPort = dialog->Port->value();
            dialog->reject();
        });
        TFormGenerator generator;
        generator.FormCreate();
        // Compared without waiting: dialog and termination both happen inside FormCreate, as no
        // exchange with a server comes first.
        QCOMPARE(m_ws->terminated, 1);
        QCOMPARE(shownHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(shownPort, 3051);
        QCOMPARE(boxes.texts(), QStringList()); // no question first
        // Rejecting the dialog must not leave a file with the defaults behind.
        QVERIFY(!QFile::exists(m_ws->settingsPath()));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
