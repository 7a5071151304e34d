/*
 * Starts a TDM inside a fresh client fixture and checks which source folder, signer program and
 * work folder DMCreate settles on. What a case needs, whether settings file, registry values or
 * folders, is put in place before DMCreate runs, because the results are read straight after it.
 * Choices between the settings and the registry are driven by data tables, while the failure cases
 * also read the recorded message boxes. The last case goes further and connects to a test database
 * that lacks a table, with the login dialog answered by a handler set beforehand.
 */
#include "tests/client/ClientFixture.h"

#include "client/startup/FDM.h"
#include "client/startup/FFormLogin.h"
#include "common/platform/Registry.h"
#include "tests/support/BoxRecorder.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestDatabase.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace quillor;
using client::TDM;
using platform::RegistryRoot;

class TestFdm : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::ClientFixture> m_ws;

    // Plays a PDFCreator set to save by itself into the given folder. The value ends in a
    // backslash, yet the tests expect SourceFolder without it, so the separator has to be dropped
    // on the way.
    void printerSavesInto(const QString &folder)
    {
        QVERIFY(platform::registry::writeValues(RegistryRoot::CurrentUser, "Software\\PDFCreator\\Program",
                                                {{"UseAutosave", "1"},
                                                 {"UseAutosaveDirectory", "1"},
                                                 {"AutosaveDirectory", folder + "\\"}}));
    }

private slots:
    void init() { m_ws = std::make_unique<test::ClientFixture>(); }
    void cleanup() { m_ws.reset(); }

    void sourceFolderFromSettingsOrPrinter_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("expected"); // a name under the fixture's folder
        // %1 stands for the fixture's folder. The test itself makes just "drukarka", so this row
        // also shows that a configured folder is taken without the test having created it.
        QTest::newRow("settings win") << QByteArray("SourceDir=%1/ustawione\r\n") << "ustawione";
        QTest::newRow("empty line does not") << QByteArray("SourceDir=\r\n") << "drukarka";
        QTest::newRow("no settings file") << QByteArray() << "drukarka";
    }

    void sourceFolderFromSettingsOrPrinter()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, expected);
        // An empty array means that no file is written at all, which is a different case from the
        // row whose file has an empty SourceDir line.
        if (!settings.isEmpty())
            m_ws->writeFile("quillor-client.ini", settings.replace("%1", m_ws->dir.path().toUtf8()));
        QDir().mkpath(m_ws->path("drukarka"));
        printerSavesInto(m_ws->path("drukarka"));
        TDM dm;
        QVERIFY(dm.DMCreate());
        QCOMPARE(dm.SourceFolder, m_ws->path(expected));
    }

    // The folder is named in the registry but not created here. DMCreate still succeeds and leaves
    // SourceFolder empty, so a missing printer folder is no reason to stop.
    void printerFolderThatDoesNotExistIsNotTaken()
    {
        printerSavesInto(m_ws->path("nie-ma"));
        TDM dm;
        QVERIFY(dm.DMCreate());
        QCOMPARE(dm.SourceFolder, QString());
    }

    void signerFromSettingsOrItsOwnKey_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<bool>("keyExists");
        QTest::addColumn<QString>("expected");
        // The key exists here too and names another program, so keeping /bin/true shows that the
        // key is a fallback for a configured file that is missing. With neither file nor key, the
        // configured path stays as it was.
        QTest::newRow("existing file kept") << "/bin/true" << true << "/bin/true";
        QTest::newRow("missing file replaced") << "/brak/podpis" << true << "/opt/podpis/exe";
        QTest::newRow("missing file, no key") << "/brak/podpis" << false << "/brak/podpis";
    }

    void signerFromSettingsOrItsOwnKey()
    {
        QFETCH(QString, configured);
        QFETCH(bool, keyExists);
        QFETCH(QString, expected);
        m_ws->writeFile("quillor-client.ini", ("SmartSign=" + configured + "\r\n").toUtf8());
        if (keyExists)
            QVERIFY(platform::registry::writeValues(RegistryRoot::LocalMachine,
                                                    "\\SOFTWARE\\Unizeto\\proCertum\\SmartSign",
                                                    {{"exe", "/opt/podpis/exe"}}));
        TDM dm;
        QVERIFY(dm.DMCreate());
        QCOMPARE(dm.SignerPath, expected);
    }

    void unwritableWorkFolderEndsTheProgram()
    {
        // Directories cannot be created under /proc, whoever runs the test, so making the work
        // folder fails. The message below names /proc/brak/Quillor: the folder is built from
        // AppData.
        QVERIFY(platform::registry::writeValues(RegistryRoot::CurrentUser, platform::registry::kShellFolders,
                                                {{"AppData", "/proc/brak"}}));
        test::BoxRecorder boxes;
        TDM dm;
        QVERIFY(!dm.DMCreate());
        QCOMPARE(dm.WorkFolder, QString());
        QCOMPARE(m_ws->terminated, 1);
        QCOMPARE(boxes.boxes().first().caption, QStringLiteral("Błąd"));
        QCOMPARE(boxes.texts(), QStringList{"Brak praw zapisu do folderu i podfolderów\r/proc/brak/Quillor\r"
                                            "Skontaktuj się z Administratorem komputera aby przydzielić prawa zapisu "
                                            "to tego folderu."});
    }

    // A tool the database cannot give is reported with a Polish lead before
    // the database's own words; the program goes on without that tool.
    void unreadableToolsLeadWithWhatFailed()
    {
        test::TestDatabase tdb;
        {
            // The drop is committed and its transaction gone before dm opens a connection of its
            // own to the same database.
            db::Transaction tr(tdb.db());
            tr.start();
            db::Query drop(tr, QStringLiteral("drop table BINSY"));
            drop.execute();
            tr.commit();
        }
        TDM dm;
        QVERIFY(dm.DMCreate());
        dm.DB.setConnectionString(tdb.path());
        dm.DB.setUser(QStringLiteral("SYSDBA"));
        test::BoxRecorder boxes;
        // Set before connect(), which shows the login dialog and does not return until it is
        // closed.
        test::whenShown<client::TFormLogin>([](client::TFormLogin *dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit *>("Nazwa"), QStringLiteral("ADMINISTRATOR"));
            QTest::keyClicks(dialog->findChild<QLineEdit *>("Haslo"), test::TestDatabase::adminPassword());
            QTest::mouseClick(dialog->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
        });
        dm.DB.connect();
        QCOMPARE(dm.SessionUser, 1);
        QCOMPARE(boxes.boxes().size(), 4); // one for each tool
        // Each text must hold the Polish lead first, then an empty line, and somewhere the name of
        // the dropped table, which can come only from the database's own words.
        for (const QString &text : boxes.texts()) {
            QVERIFY2(text.startsWith(QStringLiteral("Nie można odczytać danych z bazy danych. ")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("\r\r")) && text.contains(QStringLiteral("BINSY")), qPrintable(text));
        }
        QVERIFY(!QFile::exists(m_ws->path("tools/pdftotext")));
    }
};

QTEST_MAIN(TestFdm)
#include "tst_fdm.moc"
