#pragma once

// Keys and certificates made with the openssl command for the signature
// tests: a CA, a signer it certified, a stranger with a self-signed
// certificate, and detached signatures as the signing tool writes them.

#include "common/platform/Process.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

namespace quillor::test {

class TestSigner
{
public:
    QTemporaryDir dir;
    QString caFile;
    bool ready = false;

    TestSigner()
    {
        caFile = file("ca.pem");
        ready = openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("ca.key"), "-out", caFile,
                         "-subj", "/CN=Quillor Test CA", "-days", "3650", "-addext", "basicConstraints=critical,CA:TRUE",
                         "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
            && openssl({"req", "-newkey", "rsa:2048", "-nodes", "-utf8", "-keyout", file("signer.key"), "-out",
                        file("signer.csr"), "-subj", "/CN=Zofia Wąsik/O=Orvane"})
            && openssl({"x509", "-req", "-in", file("signer.csr"), "-CA", caFile, "-CAkey", file("ca.key"),
                        "-CAcreateserial", "-out", file("signer.pem"), "-days", "365"})
            && openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("stranger.key"), "-out",
                        file("stranger.pem"), "-subj", "/CN=Obcy Podpisujący", "-utf8", "-days", "365"});
    }

    QString file(const QString &name) const { return dir.filePath(name); }

    // A detached signature of `pdf` by "signer" or "stranger": CMS in DER as
    // the signing tool writes it, or another form the openssl command makes.
    QByteArray sign(const QByteArray &pdf, const QString &who = QStringLiteral("signer"),
                    const QStringList &form = {"cms", "-sign", "-binary", "-outform", "DER"}) const
    {
        const QString in = writeFileIn(dir.path(), QStringLiteral("doc.pdf"), pdf);
        const QString out = file(QStringLiteral("doc.pdf.sig"));
        QFile::remove(out);
        if (!openssl(form + QStringList{"-in", in, "-signer", file(who + ".pem"), "-inkey", file(who + ".key"),
                                        "-out", out}))
            return {};
        return readFile(out);
    }

    static bool openssl(const QStringList &arguments)
    {
        const platform::ProcessResult r = platform::runProcess(QStringLiteral("openssl"), arguments, 60000);
        if (!r.succeeded())
            qWarning("openssl %s: %s", qPrintable(arguments.join(u' ')), r.errors.constData());
        return r.succeeded();
    }
};

} // namespace quillor::test
