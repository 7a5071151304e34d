// One accepted connection of the service listener, read and written on its own descriptor.
#pragma once

#include "common/protocol/MessageReader.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>

namespace quillor::protocol {

// One accepted connection of the service listener, on its own descriptor.
// A client may send its message and end its side at once; the answer must
// still reach it. Qt's socket closes both directions as soon as it reads the
// peer's end, so the connection reads and writes the descriptor itself: the
// peer's end is handed to the reader as the end of the last message, its
// answer is sent, and only then is the connection closed.
class ServiceConnection : public QObject
{
    Q_OBJECT
public:
    // Takes over the connected descriptor.
    ServiceConnection(qintptr descriptor, QObject *parent);
    ~ServiceConnection() override;

    QHostAddress peerAddress() const { return m_peer; }
    MessageReader &reader() { return m_reader; }

    // Queues the bytes and sends what the system takes now, the rest as it
    // takes it.
    void write(const QByteArray &bytes);
    // Ends the connection at once; what has not been sent is dropped.
    void abort();

private:
    void readAvailable();
    void sendPending();
    void closeWhenDone();
    void close();

    int m_descriptor;
    QHostAddress m_peer;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    MessageReader m_reader;
    QByteArray m_output;
    bool m_peerEnded = false;
};

} // namespace quillor::protocol
