#include "tests/support/TestToken.h"

#include "tests/support/TestSupport.h"

#include <QDir>

namespace quillor::test {

bool TestToken::run(const QString &program, const QStringList &arguments)
{
    const ProgramRun r = runProgram(program, arguments);
    if (r.exitCode != 0)
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(u' ')), qPrintable(r.output));
    return r.exitCode == 0;
}

// A key made in a file, imported, and (unless `days` is empty) its
// self-signed certificate written beside it on the token; the files stay in
// the folder for the test to read.
bool TestToken::addKey(const QString &id, const QString &label, const QString &subject, const QString &days)
{
    const QString key = m_dir.filePath(id + QStringLiteral(".key"));
    const QString pem = m_dir.filePath(id + QStringLiteral(".pem"));
    const QString der = m_dir.filePath(id + QStringLiteral(".der"));
    const QString csr = m_dir.filePath(id + QStringLiteral(".csr"));
    if (!run("openssl", {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key})
        || !run("softhsm2-util", {"--import", key, "--token", kLabel, "--label", label, "--id", id, "--pin", kPin}))
        return false;
    if (days.isEmpty())
        return true;
    // x509 -req takes a negative number of days, which makes an expired certificate.
    return run("openssl", {"req", "-new", "-key", key, "-subj", "/CN=" + subject, "-utf8", "-out", csr})
        && run("openssl", {"x509", "-req", "-in", csr, "-key", key, "-days", days, "-out", pem})
        && run("openssl", {"x509", "-in", pem, "-outform", "DER", "-out", der})
        && run("pkcs11-tool", {"--module", kModule, "--token-label", kLabel, "--login", "--pin", kPin,
                               "--write-object", der, "--type", "cert", "--id", id, "--label", label});
}

bool TestToken::make()
{
    const QString tokens = m_dir.filePath(QStringLiteral("tokens"));
    const QString conf = m_dir.filePath(QStringLiteral("softhsm2.conf"));
    if (!QDir().mkpath(tokens)
        || !writeFile(conf, "directories.tokendir = " + tokens.toUtf8() + "\nobjectstore.backend = file\nlog.level = ERROR\n"))
        return false;
    qputenv("SOFTHSM2_CONF", conf.toUtf8());
    return run("softhsm2-util", {"--init-token", "--free", "--label", kLabel, "--so-pin", "12345678", "--pin", kPin})
        && addKey("01", "Podpis", kSigner, "30") && addKey("02", "Bez certyfikatu", {}, {})
        && addKey("03", "Stary", "Podpis wygasły", "-1");
}

} // namespace quillor::test
