#include "ServerProcess.h"

#include "common/passwd.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

namespace quillor::test {

ServerProcess::ServerProcess()
{
    const QString source = QDir(binDir()).filePath(QStringLiteral("quillor-server"));
    QFile::copy(source, program());
    QFile::setPermissions(program(), QFile::permissions(source));
}

ServerProcess::~ServerProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString ServerProcess::program() const
{
    return dir_.filePath(QStringLiteral("quillor-server"));
}

QString ServerProcess::filePath(const QString &extension) const
{
    return program() + extension;
}

void ServerProcess::writeConfig(const QStringList &extra)
{
    port_ = freePort();
    QStringList lines{
        QStringLiteral("QuillorServer=127.0.0.1:%1").arg(port_),
        QStringLiteral("Database=%1").arg(dir_.filePath(QStringLiteral("missing/none.fdb"))),
        QStringLiteral("DBUser=SYSDBA"),
        QStringLiteral("DBPassword=haslo123"),
        QStringLiteral("SMTPServer=127.0.0.1:%1").arg(freePort()),
        QStringLiteral("SMTPUser=mailer"),
        QStringLiteral("SMTPPassword=mailpass"),
        QStringLiteral("SMTPFromName=Biuro"),
        QStringLiteral("SMTPFrom=biuro@example.pl"),
        QStringLiteral("AdmSMTPServer=127.0.0.1:%1").arg(freePort()),
        QStringLiteral("AdmSMTPUser=admin"),
        QStringLiteral("AdmSMTPPassword=admpass"),
        QStringLiteral("AdmSMTPFromName=Serwer"),
        QStringLiteral("AdmSMTPFrom=admin@example.pl"),
    };
    lines << extra;
    QFile file(filePath(QStringLiteral(".ini")));
    if (file.open(QIODevice::WriteOnly))
        file.write(lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

bool ServerProcess::start(const QStringList &arguments, bool underServiceManager)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    // A configuration of the machine's own (an installed server's) is never
    // taken in place of the one beside the copy, and the log stays beside it
    // even when there is no configuration.
    environment.insert(QStringLiteral("QUILLOR_CONFIG_DIR"), dir_.filePath(QStringLiteral("etc")));
    environment.insert(QStringLiteral("QUILLOR_LOG_DIR"), dir_.path());
    if (underServiceManager) {
        notify_ = std::make_unique<NotifyListener>(dir_.filePath(QStringLiteral("notify")));
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), notify_->path());
    }
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(dir_.path());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program(), arguments);
    return process_.waitForStarted(10000);
}

bool ServerProcess::waitListening(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

bool ServerProcess::waitFinished(int ms)
{
    // Pumps the caller's events: a terminal in the same test must go on
    // talking to the server while it is waited for.
    return QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; }, ms);
}

QByteArray ServerProcess::readFile(const QString &extension) const
{
    QFile file(filePath(extension));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray askServer(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000) || !socket.waitForReadyRead(5000))
        return {};
    if (!Unscramble(socket.readAll()).startsWith("Quillor Server"))
        return {};
    socket.write(Scramble(request));
    QByteArray answer;
    while (socket.waitForReadyRead(1000))
        answer += socket.readAll();
    return Unscramble(answer);
}

} // namespace quillor::test
