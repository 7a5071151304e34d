// One accepted connection of the service listener, read and written on its own descriptor.
#pragma once

#include "common/protocol/MessageReader.h"
#include "common/protocol/PeerAccess.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <optional>

namespace quillor::protocol {

// One accepted connection of the service listener, on its own descriptor.
// A client may send its message and end its side at once; the answer must
// still reach it. Qt's socket closes both directions as soon as it reads the
// peer's end, so the connection reads and writes the descriptor itself: the
// peer's end is handed to the reader as the end of the last message, its
// answer is sent, and only then is the connection closed.
//
// A peer that sends nothing for the idle time, or takes none of its answers
// for as long, is let go: a crowd of such peers must not hold the server's
// descriptors. So is one whose unread answers pile up beyond a bound.
class ServiceConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultIdleMs = 30000;
    static constexpr qsizetype kMaxUnsent = 1 << 20;

    // Takes over the connected descriptor.
    ServiceConnection(qintptr descriptor, QObject *parent);
    ~ServiceConnection() override;

    QHostAddress peerAddress() const { return m_ends.peer; }
    const SocketEnds &ends() const { return m_ends; }
    MessageReader &reader() { return m_reader; }
    void setIdleTimeout(int ms);
    // Since the peer last sent something.
    qint64 idleMs() const { return m_lastRead.elapsed(); }
    bool isOpen() const { return m_descriptor >= 0; }

    // Whether the peer may administer the server, once asked (see ServiceServer).
    std::optional<bool> administrator;

    // Queues the bytes and sends what the system takes now, the rest as it
    // takes it.
    void write(const QByteArray &bytes);
    // Ends the connection at once; what has not been sent is dropped.
    void abort();

signals:
    // The descriptor is closed; the object goes with the next event loop turn.
    void closed();

private:
    void readAvailable();
    void sendPending();
    void closeWhenDone();
    void close();

    int m_descriptor;
    SocketEnds m_ends;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    QTimer m_idle;    // nothing received
    QTimer m_stalled; // answers waiting, none taken
    QElapsedTimer m_lastRead;
    MessageReader m_reader;
    QByteArray m_output;
    bool m_peerEnded = false;
};

} // namespace quillor::protocol
