#include "common/protocol/ServiceServer.h"

#include "common/passwd.h"
#include "common/protocol/MessageReader.h"
#include "common/protocol/ProtocolText.h"
#include "common/protocol/ServiceConnection.h"
#include "common/text/Cp1250.h"

#include <QFile>
#include <QNetworkInterface>
#include <QTcpServer>

#include <functional>

#include <sys/socket.h>

namespace quillor::protocol {

namespace {

// Hands every accepted descriptor over as it is, instead of wrapping it in a
// Qt socket (see ServiceConnection).
class DescriptorListener : public QTcpServer
{
public:
    DescriptorListener(std::function<void(qintptr)> accept, QObject *parent)
        : QTcpServer(parent)
        , m_accept(std::move(accept))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_accept(descriptor); }

private:
    std::function<void(qintptr)> m_accept;
};

} // namespace

int SystemListenBacklog()
{
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    bool ok = false;
    int value = 0;
    if (limit.open(QIODevice::ReadOnly))
        value = limit.readAll().trimmed().toInt(&ok);
    return ok && value > 0 ? value : SOMAXCONN;
}

bool IsThisMachine(const QHostAddress &peer)
{
    QHostAddress address = peer;
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    if (address.isLoopback())
        return true;
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress &a : own) {
        if (a.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

QByteArray AnswerMessage(ServiceBackend &backend, const QByteArray &message, bool localPeer)
{
    const bool administrative = startsWith(message, kSaveParams) || startsWith(message, kGetParams)
        || startsWith(message, kGetLog) || startsWith(message, kShutdown);
    if (administrative && !localPeer)
        return kBadCommand;

    if (startsWith(message, kSaveParams)) {
        return toCp1250(backend.saveParams(BodyAfter(message, kSaveParams, kBodyLimit)));
    }
    if (startsWith(message, kGetParams))
        return kParamsAnswer + toCp1250(JoinFields(backend.currentParams()));
    if (startsWith(message, kAskDatabase))
        return kDatabaseAnswer + toCp1250(JoinFields(backend.currentParams().mid(0, 3)));
    if (startsWith(message, kGetLog)) {
        backend.flushLog();
        return QByteArray(kLogAnswer) + '\t' + ReadLogTail(backend.logFilePath());
    }
    if (startsWith(message, kShutdown)) {
        backend.requestStop();
        return {};
    }
    return kBadCommand;
}

ServiceServer::ServiceServer(ServiceBackend &backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_listener(new DescriptorListener([this](qintptr descriptor) { accept(descriptor); }, this))
    , m_peerCheck(IsThisMachine)
    , m_quietMs(MessageReader::kDefaultQuietMs)
    , m_structureWaitMs(MessageReader::kDefaultStructureWaitMs)
{
    m_listener->setListenBacklogSize(SystemListenBacklog());
}

ServiceServer::~ServiceServer() = default;

bool ServiceServer::startListening(const QString &port)
{
    stopListening();
    bool ok = false;
    const uint number = port.toUInt(&ok);
    if (!ok || number > 65535)
        return false;
    return m_listener->listen(QHostAddress::AnyIPv4, quint16(number));
}

void ServiceServer::stopListening()
{
    m_listener->close();
}

bool ServiceServer::isListening() const
{
    return m_listener->isListening();
}

quint16 ServiceServer::serverPort() const
{
    return m_listener->serverPort();
}

void ServiceServer::setPeerCheck(std::function<bool(const QHostAddress &)> check)
{
    m_peerCheck = std::move(check);
}

void ServiceServer::setQuietInterval(int ms)
{
    m_quietMs = ms;
}

void ServiceServer::setStructureWait(int ms)
{
    m_structureWaitMs = ms;
}

void ServiceServer::accept(qintptr descriptor)
{
    // Connections belong to the server object, so that stopping the worker
    // ends them with it; a closed one frees itself.
    auto *connection = new ServiceConnection(descriptor, this);
    connection->reader().setQuietInterval(m_quietMs);
    connection->reader().setStructureWait(m_structureWaitMs);
    connect(&connection->reader(), &MessageReader::messageReceived, this,
            [this, connection](const QByteArray &message) { handle(connection, message); });
    connection->write(greetingBytes());
}

void ServiceServer::handle(ServiceConnection *connection, const QByteArray &message)
{
    try {
        const QByteArray answer = AnswerMessage(m_backend, message, m_peerCheck(connection->peerAddress()));
        if (!answer.isEmpty())
            connection->write(Scramble(answer));
        emit exchanged(message, answer);
    } catch (...) {
        connection->abort();
    }
}

} // namespace quillor::protocol
