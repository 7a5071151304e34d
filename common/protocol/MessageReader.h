#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace quillor::protocol {

// Cuts the byte stream of one protocol connection into whole messages.
//
// Messages carry no length and no terminator, and a sender writes each one
// with one send call and then waits for the answer; a network may still hand
// one message over in several segments, some of them late. So the reader
// buffers what arrives and delivers it, unscrambled, as one message:
// - at once when it is one whose whole form is fixed (IsWholeMessage);
// - a message with structure (RequiredTabs) not before its TABs are all there:
//   until then it waits the long structure wait for more;
// - anything else, and the last field of a message with structure, after the
//   quiet interval without a further byte;
// - whatever is buffered when the stream ends.
// What arrives is unscrambled as it comes, so a message dripping in byte by
// byte costs no more than one arriving whole. The bytes on the wire stay
// exactly as the protocol defines them.
class MessageReader : public QObject
{
    Q_OBJECT
public:
    // Long enough for the segments of one send call on any network the
    // protocol is used on, short enough not to be felt at a workstation's start.
    static constexpr int kDefaultQuietMs = 150;
    // A message that cannot be whole yet waits this long for its next piece:
    // a late segment on a slow network, not a sender that went away (its end
    // of the stream ends the wait at once).
    static constexpr int kDefaultStructureWaitMs = 10000;

    explicit MessageReader(QObject *parent = nullptr);
    // Reads all data of the socket and takes its end as the end of the
    // stream; the reader becomes the socket's child.
    explicit MessageReader(QTcpSocket *socket);

    void setQuietInterval(int ms);
    void setStructureWait(int ms);

    // Bytes as they came from the peer.
    void append(QByteArrayView scrambled);
    // The peer ended its side: what is buffered is its last message.
    void finish();
    // The connection is gone: what is buffered is dropped unhandled.
    void discard();

signals:
    // One whole message, unscrambled. Emitted on the reader's thread.
    void messageReceived(const QByteArray &plain);

private:
    void deliver();

    QByteArray m_plain;
    char m_lastScrambled = 0;
    qsizetype m_tabs = 0;
    QTimer m_quiet;
    QTimer m_structureWait;
};

// Ends the sending direction once everything written so far has left, so that
// the peer sees the end of the stream while answers can still come back.
void HalfClose(QTcpSocket *socket);

} // namespace quillor::protocol
