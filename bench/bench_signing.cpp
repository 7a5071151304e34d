// quillor-sign's signing, as the tool signs a source folder: signatures a
// second for small PDFs with a key in a PEM file and with a key on a SoftHSM2
// token (both RSA-2048, CAdES-BES, no time-stamp), the key loaded once.
//
//   bench_signing [DOCUMENTS]    (default 500)

#include "tests/support/TestSupport.h"
#include "tests/support/TestToken.h"
#include "client/signing/DetachedSignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

using namespace quillor;

namespace {

// One run over `documents` fresh PDFs: signatures a second, or -1 when any failed.
double signaturesPerSecond(const sign::SignerKey &key, int documents)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source");
    const QString signatures = dir.filePath("Sign");
    QDir().mkpath(source);
    QDir().mkpath(signatures);
    for (int i = 0; i < documents; ++i) {
        const QByteArray name = QByteArray::number(i);
        test::writeFileIn(source, QStringLiteral("pg_%1.pdf").arg(i, 4, 10, QLatin1Char('0')),
                          "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\n% Faktura " + name + "\n%%EOF\n");
    }
    QElapsedTimer timer;
    timer.start();
    const sign::SigningSummary summary = sign::signFolder(key, source, signatures, [](const sign::SigningFailure &) {});
    const qint64 ms = qMax<qint64>(1, timer.elapsed());
    return summary.signedCount == documents ? documents * 1000.0 / double(ms) : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int documents = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;

    QTemporaryDir keys;
    const QString keyFile = keys.filePath("klucz.pem");
    const QString certificate = keys.filePath("cert.pem");
    if (test::runProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyFile, "-out",
                                     certificate, "-days", "30", "-subj", "/CN=Bench"})
            .exitCode
        != 0)
        return 1;
    test::TestToken token;
    if (!token.make())
        return 1;

    QString error;
    sign::SignerSettings file;
    file.keyFile = keyFile;
    file.certificateFile = certificate;
    sign::SignerSettings onToken;
    onToken.pkcs11Module = test::TestToken::kModule;
    onToken.keyLabel = QStringLiteral("Podpis");
    const sign::SecretPrompt pin = [](const QString &, sign::Secret *secret, QString *) {
        secret->bytes = test::TestToken::kPin.toStdString();
        return true;
    };
    for (const auto &[name, settings] : {std::pair{"PEM file key", file}, std::pair{"SoftHSM2 token key", onToken}}) {
        const auto key = sign::loadSignerKey(settings, pin, &error);
        if (!key) {
            out << name << ": " << error << Qt::endl;
            return 1;
        }
        const double rate = signaturesPerSecond(*key, documents);
        out << QStringLiteral("%1: %2 documents, %3 signatures/s").arg(QString::fromLatin1(name)).arg(documents).arg(rate, 0, 'f', 0)
            << Qt::endl;
    }
    return 0;
}
