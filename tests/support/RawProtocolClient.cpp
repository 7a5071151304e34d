// A protocol client for tests that sends and reads the raw scrambled bytes.
#include "RawProtocolClient.h"

#include "common/passwd.h"
#include "common/protocol/MessageReader.h"

#include <QtTest>

namespace quillor::test {

namespace {

// The pause after which an answer is taken as complete: the server sends
// each one with one call on the same machine.
constexpr int kAnswerGapMs = 40;

} // namespace

void bindSource(QTcpSocket &socket, const QHostAddress &from)
{
    socket.bind(from, 0, QAbstractSocket::ReuseAddressHint);
}

RawProtocolClient::RawProtocolClient(quint16 port, const QHostAddress &from)
{
    if (!from.isNull())
        bindSource(socket, from);
    socket.connectToHost(QHostAddress::LocalHost, port);
}

QByteArray RawProtocolClient::greeting()
{
    const qint64 size = Scramble("Quillor Server").size() + 2;
    if (!QTest::qWaitFor([this, size] { return socket.bytesAvailable() >= size; }, 5000))
        return {};
    return socket.readAll();
}

QByteArray RawProtocolClient::ask(const QList<QByteArray> &pieces, int pauseMs)
{
    QByteArray scrambled = Scramble(pieces.join());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            QTest::qWait(pauseMs);
        socket.write(scrambled.first(pieces[i].size()));
        socket.flush();
        scrambled.remove(0, pieces[i].size());
    }
    return answer();
}

QByteArray RawProtocolClient::answer(int ms)
{
    if (!QTest::qWaitFor([this] { return socket.bytesAvailable() > 0; }, ms))
        return {};
    QByteArray raw;
    do {
        raw += socket.readAll();
    } while (QTest::qWaitFor([this] { return socket.bytesAvailable() > 0; }, kAnswerGapMs));
    return Unscramble(raw);
}

void RawProtocolClient::halfClose()
{
    protocol::HalfClose(&socket);
}

} // namespace quillor::test
