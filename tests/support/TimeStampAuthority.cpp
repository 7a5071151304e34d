#include "tests/support/TimeStampAuthority.h"

#include "tests/support/TestSupport.h"

namespace quillor::test {

bool TimeStampAuthority::start()
{
    const QString folder = m_dir.path();
    const ProgramRun key = runProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                                  m_dir.filePath("tsa.key"), "-out", m_dir.filePath("tsa.pem"), "-subj",
                                                  "/CN=Quillor Test TSA", "-days", "30", "-addext",
                                                  "extendedKeyUsage=critical,timeStamping"});
    if (key.exitCode != 0 || !writeFile(m_dir.filePath("serial"), "01\n")
        || !writeFile(m_dir.filePath("tsa.cnf"),
                      "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = " + m_dir.filePath("serial").toUtf8()
                          + "\ncrypto_device = builtin\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                            "digests = sha256, sha512\naccuracy = secs:1\ness_cert_id_alg = sha256\n"))
        return false;
    m_process.start(QString::fromLatin1(kSystemPython), {sourceDir() + "/tests/support/tsa_responder.py", folder});
    if (!m_process.waitForReadyRead(30000))
        return false;
    m_port = m_process.readLine().trimmed().toUShort();
    return m_port != 0;
}

TimeStampAuthority::~TimeStampAuthority()
{
    stopProcess(m_process);
}

} // namespace quillor::test
