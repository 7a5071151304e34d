// The unscrambler takes every byte a peer sends. Whatever the bytes, it must
// invert the scrambler and give the same result whether a message comes whole
// or in pieces.
#include "common/passwd.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses where the message is cut in two.
    const qsizetype cut = data[0] % size;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QByteArray whole = quillor::Unscramble(bytes);
    if (quillor::Scramble(whole) != bytes)
        abort();
    const QByteArray head = bytes.left(cut);
    const QByteArray tail = bytes.mid(cut);
    QByteArray pieces = quillor::unscrambleContinued(head, 0);
    pieces += quillor::unscrambleContinued(tail, head.isEmpty() ? char(0) : head.back());
    if (pieces != whole)
        abort();
    return 0;
}
