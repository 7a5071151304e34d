// The service listener's connections, read and written on their own descriptors.
#include "common/protocol/ServiceConnection.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillor::protocol {

namespace {

QHostAddress PeerOf(int descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

} // namespace

ServiceConnection::ServiceConnection(qintptr descriptor, QObject *parent)
    : QObject(parent)
    , m_descriptor(static_cast<int>(descriptor))
    , m_peer(PeerOf(m_descriptor))
    , m_readable(descriptor, QSocketNotifier::Read, this)
    , m_writable(descriptor, QSocketNotifier::Write, this)
    , m_reader(this)
{
    ::fcntl(m_descriptor, F_SETFL, ::fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
    m_writable.setEnabled(false);
    connect(&m_readable, &QSocketNotifier::activated, this, &ServiceConnection::readAvailable);
    connect(&m_writable, &QSocketNotifier::activated, this, &ServiceConnection::sendPending);
}

ServiceConnection::~ServiceConnection()
{
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void ServiceConnection::write(const QByteArray &bytes)
{
    if (m_descriptor < 0)
        return;
    m_output += bytes;
    sendPending();
}

void ServiceConnection::abort()
{
    if (m_descriptor >= 0)
        close();
}

void ServiceConnection::close()
{
    m_reader.discard();
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    ::close(m_descriptor);
    m_descriptor = -1;
    deleteLater();
}

void ServiceConnection::readAvailable()
{
    // One read a notification: a peer that floods does not keep the others waiting.
    char buffer[65536];
    const ssize_t got = ::recv(m_descriptor, buffer, sizeof buffer, 0);
    if (got > 0) {
        m_reader.append(QByteArrayView(buffer, got));
    } else if (got == 0) {
        // The peer has ended its side: its last message is whole, and it is
        // answered before the connection closes.
        m_peerEnded = true;
        m_readable.setEnabled(false);
        m_reader.finish();
        closeWhenDone();
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        // Reset by the peer: a message it cut off is not acted on.
        abort();
    }
}

void ServiceConnection::sendPending()
{
    while (m_descriptor >= 0 && !m_output.isEmpty()) {
        const ssize_t sent = ::send(m_descriptor, m_output.constData(), size_t(m_output.size()), MSG_NOSIGNAL);
        if (sent >= 0) {
            m_output.remove(0, sent);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writable.setEnabled(true);
            return;
        } else if (errno != EINTR) {
            abort();
            return;
        }
    }
    m_writable.setEnabled(false);
    closeWhenDone();
}

void ServiceConnection::closeWhenDone()
{
    // Nothing unread is left once the peer has ended, so the close sends what
    // is queued and then the end of the stream.
    if (m_peerEnded && m_output.isEmpty() && m_descriptor >= 0)
        close();
}

} // namespace quillor::protocol
