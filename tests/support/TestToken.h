#pragma once

#include <QString>
#include <QTemporaryDir>

namespace quillor::test {

// A SoftHSM2 token of the test's own, in a folder that SOFTHSM2_CONF names
// for this process and the programs it starts: the signer's key with its
// certificate (ID 01), a key without one (ID 02) and a key whose certificate
// has expired (ID 03), made with openssl, softhsm2-util and pkcs11-tool.
class TestToken
{
public:
    static inline const QString kModule = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
    static inline const QString kLabel = QStringLiteral("Quillor Test");
    static inline const QString kPin = QStringLiteral("4321");
    static inline const QString kSigner = QStringLiteral("Podpis z tokenu");

    // False, with a warning naming the step, when a tool failed.
    bool make();
    // The signer's certificate in PEM, to verify with.
    QString certificateFile() const { return m_dir.filePath(QStringLiteral("01.pem")); }
    QString folder() const { return m_dir.path(); }

private:
    bool run(const QString &program, const QStringList &arguments);
    bool addKey(const QString &id, const QString &label, const QString &subject, const QString &days);
    QTemporaryDir m_dir;
};

} // namespace quillor::test
