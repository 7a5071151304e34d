#pragma once

#include <QString>
#include <QTemporaryDir>

namespace quillor::test {

// A certificate authority of the test's own and a server certificate it
// signed for localhost and 127.0.0.1, made with the openssl command, plus a
// second authority that signed nothing here: the wrong CA.
class TestCertificates
{
public:
    // False when the openssl command failed.
    bool make();
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString otherCaFile() const { return m_dir.filePath(QStringLiteral("other-ca.pem")); }
    QString serverCert() const { return m_dir.filePath(QStringLiteral("server.pem")); }
    QString serverKey() const { return m_dir.filePath(QStringLiteral("server.key")); }

private:
    bool openssl(const QStringList &arguments);
    QTemporaryDir m_dir;
};

} // namespace quillor::test
