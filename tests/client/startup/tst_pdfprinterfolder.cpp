/*
 * Checks how pdfPrinterFolder chooses the folder a PDF printer saves into. PDFCreator's registry
 * values decide when there are some; otherwise the CUPS-PDF configuration file passed as the
 * argument does, and without that file PDF under the home folder is used. Every case works on a
 * test registry made new in init().
 */
#include "client/startup/PdfPrinterFolder.h"
#include "common/platform/Registry.h"
#include "tests/support/TestRegistry.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <QTest>

using namespace quillor;
using platform::RegistryRoot;

using Values = QList<QPair<QString, QString>>;
// Lets QTest carry the type in a data column. The alias is needed because the comma in
// QPair<QString, QString> would split the macro's argument.
Q_DECLARE_METATYPE(Values)

class TestPdfPrinterFolder : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestRegistry> m_registry;

private slots:
    void init()
    {
        m_registry = std::make_unique<test::TestRegistry>();
    }

    void printerValuesChooseTheFolder_data()
    {
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("expected");
        const Values both{{"AutosaveDirectory", "/auto"}, {"LastsaveDirectory", "/last"}};
        // The autosave folder counts when both switches are "1"; the next two rows turn off one
        // each and fall back to the last folder used.
        QTest::newRow("autosave into its folder") << (Values{{"UseAutosave", "1"}, {"UseAutosaveDirectory", "1"}} + both)
                                                  << "/auto";
        QTest::newRow("autosave without its folder") << (Values{{"UseAutosave", "1"}, {"UseAutosaveDirectory", "0"}} + both)
                                                     << "/last";
        QTest::newRow("no autosave") << (Values{{"UseAutosave", "0"}, {"UseAutosaveDirectory", "1"}} + both) << "/last";
        // Exactly one separator goes: "/srv/pdf//" keeps its other slash.
        QTest::newRow("one trailing separator dropped") << Values{{"LastsaveDirectory", "/srv/pdf//"}} << "/srv/pdf/";
        QTest::newRow("windows separator dropped") << Values{{"LastsaveDirectory", "/srv/pdf\\"}} << "/srv/pdf";
        QTest::newRow("documents folder") << Values{{"LastsaveDirectory", "<MyFiles>\\"}}
                                          << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QTest::newRow("only the exact placeholder") << Values{{"LastsaveDirectory", "<MyFiles>\\x"}} << "<MyFiles>\\x";
        // Having values at all settles the matter: the answer is empty and not the CUPS folder.
        QTest::newRow("values but no folder") << Values{{"UseAutosave", "1"}} << "";
    }

    void printerValuesChooseTheFolder()
    {
        QFETCH(Values, values);
        QFETCH(QString, expected);
        QVERIFY(platform::registry::writeValues(RegistryRoot::CurrentUser, "Software\\PDFCreator\\Program", values));
        // The configuration file named here is not there, so the expected folders can come only
        // from the values.
        QCOMPARE(client::pdfPrinterFolder(QDir(m_registry->folder()).filePath("no-cups-pdf.conf")), expected);
    }

    void withoutPrinterValuesTheCupsPdfFolder()
    {
        QCOMPARE(client::pdfPrinterFolder(QDir(m_registry->folder()).filePath("missing.conf")), QDir::homePath() + "/PDF");
        QFile conf(QDir(m_registry->folder()).filePath("cups-pdf.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // The commented line comes first and must be skipped. In the real one both ${HOME} and
        // ${USER} are replaced.
        conf.write("# Out ${HOME}/stare\nOut ${HOME}/Wydruki/${USER}\n");
        conf.close();
        QCOMPARE(client::pdfPrinterFolder(conf.fileName()),
                 QDir::homePath() + "/Wydruki/" + qEnvironmentVariable("USER"));
    }
};

QTEST_GUILESS_MAIN(TestPdfPrinterFolder)
#include "tst_pdfprinterfolder.moc"
