#include "tests/client/TestSigner.h"

#include "client/browser/SignatureCheck.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

using namespace quillor;
using client::SignatureCheck;
using State = SignatureCheck::State;
using Trust = SignatureCheck::Trust;

class TestSignatureCheck : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestSigner> m_signer;
    const QByteArray m_pdf = QByteArray("%PDF-1.4\n1 0 obj<<>>endobj\nFaktura VAT 12/2026\n%%EOF\n");
    const QByteArray m_otherPdf = QByteArray("%PDF-1.4\nFaktura VAT 13/2026\n%%EOF\n");

private slots:
    void initTestCase()
    {
        m_signer = std::make_unique<test::TestSigner>();
        QVERIFY(m_signer->ready);
    }

    void signatureAgainstItsDocument_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("trust");
        const QString ca = m_signer->caFile;
        const QByteArray cms = m_signer->sign(m_pdf);
        QTest::newRow("CMS by a certified signer") << cms << ca << int(State::Valid) << int(Trust::Trusted);
        QTest::newRow("made for another PDF") << m_signer->sign(m_otherPdf) << ca << int(State::Mismatch) << 0;
        QTest::newRow("empty") << QByteArray() << ca << int(State::Missing) << 0;
        QTest::newRow("key outside the CA file")
            << m_signer->sign(m_pdf, "stranger") << ca << int(State::Valid) << int(Trust::Untrusted);
        QTest::newRow("no CA file set") << cms << QString() << int(State::Valid) << int(Trust::NoCaFile);
        QTest::newRow("CA file missing") << cms << m_signer->file("brak.pem") << int(State::Valid)
                                         << int(Trust::CaUnreadable);
        QTest::newRow("PKCS#7 detached")
            << m_signer->sign(m_pdf, "signer", {"smime", "-sign", "-binary", "-outform", "DER"}) << ca
            << int(State::Valid) << int(Trust::Trusted);
        QTest::newRow("CMS in PEM")
            << m_signer->sign(m_pdf, "signer", {"cms", "-sign", "-binary", "-outform", "PEM"}) << ca
            << int(State::Valid) << int(Trust::Trusted);
        QTest::newRow("PDF inside the signature")
            << m_signer->sign(m_pdf, "signer", {"cms", "-sign", "-binary", "-nodetach", "-outform", "DER"}) << ca
            << int(State::Valid) << int(Trust::Trusted);
        QTest::newRow("another PDF inside the signature")
            << m_signer->sign(m_otherPdf, "signer", {"cms", "-sign", "-binary", "-nodetach", "-outform", "DER"})
            << ca << int(State::Mismatch) << 0;
        QTest::newRow("without the signer's certificate")
            << m_signer->sign(m_pdf, "signer", {"cms", "-sign", "-binary", "-nocerts", "-outform", "DER"}) << ca
            << int(State::Unreadable) << 0;
        QTest::newRow("no signature at all") << QByteArray("to nie jest podpis") << ca << int(State::Unreadable) << 0;
        QByteArray damaged = cms; // the signature value closes the structure
        damaged[damaged.size() - 10] = char(damaged[damaged.size() - 10] ^ 0x55);
        QTest::newRow("damaged signature value") << damaged << ca << int(State::Mismatch) << 0;
    }

    void signatureAgainstItsDocument()
    {
        QFETCH(QByteArray, signature);
        QFETCH(QString, caFile);
        QFETCH(int, state);
        QFETCH(int, trust);
        const SignatureCheck check = client::checkSignature(m_pdf, signature, caFile);
        QCOMPARE(int(check.state), state);
        if (check.state == State::Valid)
            QCOMPARE(int(check.trust), trust);
    }

    void lineNamesTheSignerAndTheTime()
    {
        const SignatureCheck check = client::checkSignature(m_pdf, m_signer->sign(m_pdf), m_signer->caFile);
        QCOMPARE(check.signer, QStringLiteral("Zofia Wąsik"));
        QVERIFY(qAbs(check.signingTime.secsTo(QDateTime::currentDateTimeUtc())) < 120);
        const QString line = client::signatureLine(check);
        QVERIFY2(line.startsWith(QStringLiteral("Podpis poprawny: Zofia Wąsik, ")), qPrintable(line));
        QVERIFY(line.endsWith(check.signingTime.toLocalTime().toString("dd.MM.yyyy HH:mm:ss")));

        QCOMPARE(client::signatureLine(client::checkSignature(m_otherPdf, m_signer->sign(m_pdf), m_signer->caFile)),
                 QStringLiteral("Podpis nie pasuje do dokumentu"));
        QCOMPARE(client::signatureLine(client::checkSignature(m_pdf, {}, m_signer->caFile)),
                 QStringLiteral("Brak podpisu"));
        const QString unverified = client::signatureLine(client::checkSignature(m_pdf, m_signer->sign(m_pdf), {}));
        QVERIFY2(unverified.contains(QStringLiteral("niezweryfikowany")), qPrintable(unverified));
        const QString stranger = client::signatureLine(
            client::checkSignature(m_pdf, m_signer->sign(m_pdf, "stranger"), m_signer->caFile));
        QVERIFY2(stranger.startsWith(QStringLiteral("Podpis niezaufany: Obcy Podpisujący")), qPrintable(stranger));
    }

    // The CA file of the installation settings, a relative name beside the settings file.
    void caFileFromTheInstallationSettings()
    {
        QTemporaryDir dir;
        const QString ini = test::writeFileIn(dir.path(), "quillor-install.ini", "SignatureCaFile=certs/ca.pem\r\n");
        qputenv("QUILLOR_INSTALL_INI", ini.toLocal8Bit());
        QCOMPARE(client::installedCaFile(), dir.filePath("certs/ca.pem"));
        test::writeFileIn(dir.path(), "quillor-install.ini", "SignatureCaFile=/etc/quillor/ca.pem\r\n");
        QCOMPARE(client::installedCaFile(), QStringLiteral("/etc/quillor/ca.pem"));
        test::writeFileIn(dir.path(), "quillor-install.ini", "MakerUrl=x\r\n");
        QCOMPARE(client::installedCaFile(), QString());
        qunsetenv("QUILLOR_INSTALL_INI");
    }
};

QTEST_GUILESS_MAIN(TestSignatureCheck)
#include "tst_signaturecheck.moc"
