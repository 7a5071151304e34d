#include "common/protocol/ServiceServer.h"

#include "common/passwd.h"
#include "common/protocol/MessageReader.h"
#include "common/protocol/ProtocolText.h"
#include "common/text/Cp1250.h"

#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

namespace quillor::protocol {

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
    , m_listener(new QTcpServer(this))
    , m_peerCheck(IsThisMachine)
    , m_quietMs(MessageReader::kDefaultQuietMs)
{
    m_listener->setMaxPendingConnections(INT_MAX);
    connect(m_listener, &QTcpServer::newConnection, this, &ServiceServer::acceptConnections);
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

void ServiceServer::acceptConnections()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        // Connections belong to the server object, so that stopping the
        // worker ends them with it; a closed one frees itself.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto *reader = new MessageReader(socket);
        reader->setQuietInterval(m_quietMs);
        connect(reader, &MessageReader::messageReceived, this,
                [this, socket](const QByteArray &message) { handle(socket, message); });
        // A client that ends its side is done; answers already written still go out.
        connect(socket, &QTcpSocket::readChannelFinished, socket, &QTcpSocket::disconnectFromHost,
                Qt::QueuedConnection);
        socket->write(greetingBytes());
    }
}

void ServiceServer::handle(QTcpSocket *socket, const QByteArray &message)
{
    try {
        const QByteArray answer = AnswerMessage(m_backend, message, m_peerCheck(socket->peerAddress()));
        if (!answer.isEmpty())
            socket->write(Scramble(answer));
        emit exchanged(message, answer);
    } catch (...) {
        socket->abort();
    }
}

} // namespace quillor::protocol
