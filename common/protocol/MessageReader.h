#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace quillor::protocol {

// Cuts the byte stream of one protocol connection into whole messages.
//
// Messages carry no length and no terminator, and a sender writes each one
// with one send call and then waits for the answer; a network may still hand
// one message over in several segments. So the reader buffers what arrives and
// delivers it, unscrambled, as one message as soon as it is one whose whole
// form is fixed (IsWholeMessage), when the stream ends, or when no further byte
// has arrived for the quiet interval. The bytes on the wire stay exactly as the
// protocol defines them.
class MessageReader : public QObject
{
    Q_OBJECT
public:
    // Long enough for the segments of one send call on any network the
    // protocol is used on, short enough not to be felt at a workstation's start.
    static constexpr int kDefaultQuietMs = 150;

    // The reader becomes a child of the socket and reads all its data.
    explicit MessageReader(QTcpSocket *socket);

    void setQuietInterval(int ms);

signals:
    // One whole message, unscrambled. Emitted on the socket's thread.
    void messageReceived(const QByteArray &plain);

private:
    void readAvailable();
    void deliver();

    QTcpSocket *m_socket;
    QByteArray m_buffer;
    QTimer m_quiet;
};

// Ends the sending direction once everything written so far has left, so that
// the peer sees the end of the stream while answers can still come back.
void HalfClose(QTcpSocket *socket);

} // namespace quillor::protocol
