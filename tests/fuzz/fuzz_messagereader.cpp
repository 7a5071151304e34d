// The message reader is the first code that sees a peer's bytes. Whatever they
// are and however the network cuts them, it must deliver exactly what was
// sent, every byte once, and the protocol's field splitting of each message
// must hold.
#include "common/passwd.h"
#include "common/protocol/MessageReader.h"
#include "common/protocol/ProtocolText.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

using namespace quillor;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The reader's timers need an application; none of them fires here,
    // since the input ends with finish().
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte says how the rest is cut into network segments.
    const size_t step = 1 + data[0] % 31;
    const QByteArray wire(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    protocol::MessageReader reader;
    qsizetype deliveredBytes = 0;
    int messages = 0;
    QByteArray first;
    QObject::connect(&reader, &protocol::MessageReader::messageReceived, [&](const QByteArray &plain) {
        if (plain.isEmpty())
            abort(); // an empty message is never delivered
        deliveredBytes += plain.size();
        if (messages++ == 0)
            first = plain;
        // What the server does with a message's text must hold for any bytes.
        for (const char *keyword : {protocol::kSaveParams, protocol::kAskDatabase, protocol::kGetLog}) {
            if (protocol::startsWith(plain, keyword)) {
                const QString body = protocol::BodyAfter(plain, keyword, protocol::kBodyLimit);
                const QStringList fields = protocol::SplitFields(body, protocol::kFieldCount,
                                                                 protocol::kBodyLimit, protocol::kBodyLimit);
                if (fields.size() != protocol::kFieldCount)
                    abort();
            }
        }
        (void)protocol::IsWholeMessage(plain);
        (void)protocol::RequiredTabs(plain);
    });
    for (qsizetype at = 0; at < wire.size(); at += qsizetype(step))
        reader.append(QByteArrayView(wire).sliced(at, qMin(qsizetype(step), wire.size() - at)));
    reader.finish();
    // Each message is scrambled on its own, so only the first is the plain
    // continuation of the wire; together they hold every byte exactly once.
    if (deliveredBytes != wire.size())
        abort();
    if (messages == 1 && first != Unscramble(wire))
        abort();
    return 0;
}
