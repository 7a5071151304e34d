#include "common/protocol/MessageReader.h"

#include "common/passwd.h"
#include "common/protocol/ProtocolText.h"

#include <QTcpSocket>

#include <sys/socket.h>

namespace quillor::protocol {

namespace {

// No message of the protocol comes near this; a peer that sends more without
// a pause gets it handled in pieces rather than buffered without bound.
constexpr qsizetype kMaxBuffered = 1 << 20;

} // namespace

MessageReader::MessageReader(QTcpSocket *socket)
    : QObject(socket)
    , m_socket(socket)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kDefaultQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &MessageReader::deliver);
    connect(socket, &QTcpSocket::readyRead, this, &MessageReader::readAvailable);
    // The peer's end of the stream also ends the message it sent last.
    connect(socket, &QTcpSocket::readChannelFinished, this, [this] {
        readAvailable();
        deliver();
    });
}

void MessageReader::setQuietInterval(int ms)
{
    m_quiet.setInterval(ms);
}

void MessageReader::readAvailable()
{
    if (m_socket->isOpen())
        m_buffer += m_socket->readAll();
    if (m_buffer.isEmpty())
        return;
    if (m_buffer.size() >= kMaxBuffered || IsWholeMessage(m_buffer, Unscramble(m_buffer)))
        deliver();
    else
        m_quiet.start();
}

void MessageReader::deliver()
{
    m_quiet.stop();
    if (m_buffer.isEmpty())
        return;
    const QByteArray plain = Unscramble(m_buffer);
    m_buffer.clear();
    emit messageReceived(plain);
}

void HalfClose(QTcpSocket *socket)
{
    const auto shutdownWrite = [socket] {
        if (socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
    };
    socket->flush();
    if (socket->bytesToWrite() == 0) {
        shutdownWrite();
        return;
    }
    // Lives as long as the socket at most, so nothing is left behind when the
    // connection goes away before its output has left.
    auto *watch = new QObject(socket);
    QObject::connect(socket, &QTcpSocket::bytesWritten, watch, [socket, watch, shutdownWrite] {
        if (socket->bytesToWrite() > 0)
            return;
        QObject::disconnect(socket, nullptr, watch, nullptr);
        watch->deleteLater();
        shutdownWrite();
    });
}

} // namespace quillor::protocol
