// A protocol client for tests that sends and reads the raw scrambled bytes.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>

namespace quillor::test {

// Makes the socket's connection come from `from` (a second loopback address
// stands for another machine). The port it takes is shared: one held without
// that would keep a server of another test, given the same port by
// freePort(), from listening on every address.
void bindSource(QTcpSocket &socket, const QHostAddress &from);

// A client of the service protocol that speaks raw scrambled bytes, so that a
// test sees exactly what is on the wire. Its waits keep the caller's events
// running, so the server may live in the same thread or in its own process.
class RawProtocolClient
{
public:
    // `from` is the address the connection comes from (a second loopback
    // address stands for another machine); none lets the system choose.
    explicit RawProtocolClient(quint16 port, const QHostAddress &from = {});

    // The raw bytes of the greeting (empty when none came).
    QByteArray greeting();
    // Sends one message in the given pieces with a pause between them and
    // returns the unscrambled answer.
    QByteArray ask(const QList<QByteArray> &pieces, int pauseMs = 5);
    QByteArray ask(const QByteArray &message) { return ask(QList<QByteArray>{message}); }
    // The unscrambled bytes that arrive until a short pause after the first
    // (empty when nothing came within `ms`).
    QByteArray answer(int ms = 5000);
    // Ends the sending side once the bytes written have left.
    void halfClose();

    QTcpSocket socket;
};

} // namespace quillor::test
