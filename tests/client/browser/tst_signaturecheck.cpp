#include "tests/client/TestSigner.h"

#include "client/browser/SignatureCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeStampAuthority.h"
#include "tools/DetachedSignature.h"

#include <openssl/cms.h>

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
        QCOMPARE(client::signatureLine(check),
                 QStringLiteral("Podpis poprawny: Zofia Wąsik, podpisano ")
                     + check.signingTime.toLocalTime().toString("dd.MM.yyyy HH:mm:ss")
                     + QStringLiteral(", bez atrybutów CAdES"));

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

    // What the signature line says of CAdES and a time-stamp: the attribute
    // of openssl's own CAdES and of quillor-sign's, the time of a stamp that
    // was made for this signature, and a stamp moved over from another.
    void cadesAndTimeStampAreNamed()
    {
        const SignatureCheck cades = client::checkSignature(
            m_pdf, m_signer->sign(m_pdf, "signer", {"cms", "-sign", "-binary", "-cades", "-outform", "DER"}),
            m_signer->caFile);
        QCOMPARE(int(cades.trust), int(Trust::Trusted));
        QVERIFY(cades.cades);
        QCOMPARE(int(cades.timeStamp), int(SignatureCheck::TimeStamp::None));
        QVERIFY(client::signatureLine(cades).endsWith(QStringLiteral(", CAdES-BES")));

        test::TimeStampAuthority tsa;
        QVERIFY(tsa.start());
        sign::SignerSettings settings;
        settings.keyFile = m_signer->file("signer.key");
        settings.certificateFile = m_signer->file("signer.pem");
        QString error;
        auto key = sign::loadSignerKey(settings, {}, &error);
        QVERIFY2(key, qPrintable(error));
        // Another document, as a signature of the same one in the same second has the same value.
        const auto unstamped = sign::detachedSignature(*key, m_otherPdf, &error);
        key->tsaUrl = tsa.url();
        const auto stamped = sign::detachedSignature(*key, m_pdf, &error);
        QVERIFY2(stamped && unstamped, qPrintable(error));

        const SignatureCheck check = client::checkSignature(m_pdf, *stamped, m_signer->caFile);
        QCOMPARE(int(check.trust), int(Trust::Trusted));
        QVERIFY(check.cades);
        QCOMPARE(int(check.timeStamp), int(SignatureCheck::TimeStamp::Valid));
        QVERIFY(qAbs(check.timeStampTime.secsTo(QDateTime::currentDateTimeUtc())) < 120);
        QCOMPARE(client::signatureLine(check),
                 QStringLiteral("Podpis poprawny: Zofia Wąsik, podpisano ")
                     + check.signingTime.toLocalTime().toString("dd.MM.yyyy HH:mm:ss")
                     + QStringLiteral(", CAdES-BES, znacznik czasu ")
                     + check.timeStampTime.toLocalTime().toString("dd.MM.yyyy HH:mm:ss"));

        // The stamp of the one signature carried by the other.
        const auto parse = [](const QByteArray &der) {
            const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
            return d2i_CMS_ContentInfo(nullptr, &bytes, long(der.size()));
        };
        CMS_ContentInfo *from = parse(*stamped);
        CMS_ContentInfo *to = parse(*unstamped);
        CMS_SignerInfo *fromInfo = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(from), 0);
        CMS_SignerInfo *toInfo = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(to), 0);
        QVERIFY(CMS_unsigned_add1_attr(
            toInfo, CMS_unsigned_get_attr(fromInfo, CMS_unsigned_get_attr_by_NID(fromInfo, NID_id_smime_aa_timeStampToken, -1))));
        unsigned char *der = nullptr;
        const int length = i2d_CMS_ContentInfo(to, &der);
        const QByteArray moved(reinterpret_cast<const char *>(der), length);
        OPENSSL_free(der);
        CMS_ContentInfo_free(from);
        CMS_ContentInfo_free(to);
        const SignatureCheck foreign = client::checkSignature(m_otherPdf, moved, m_signer->caFile);
        QCOMPARE(int(foreign.state), int(State::Valid)); // the stamp is no part of what was signed
        QCOMPARE(int(foreign.timeStamp), int(SignatureCheck::TimeStamp::Mismatch));
        QVERIFY(client::signatureLine(foreign).contains(QStringLiteral("znacznik czasu nie pasuje do podpisu")));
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
