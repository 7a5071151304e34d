#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quillor::test {

// A time-stamping authority on loopback: the responder tsa_responder.py
// around `openssl ts -reply`, with a key and certificate of its own.
class TimeStampAuthority
{
public:
    // False when the key could not be made or the responder did not start.
    bool start();
    ~TimeStampAuthority();
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/tsa").arg(m_port); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace quillor::test
