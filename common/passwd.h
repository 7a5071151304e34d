#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace quillor {

// The keyless running-XOR transform that keeps passwords and protocol traffic
// from being readable at a glance. Its output is stored in the database and in
// the server's configuration file, so the format must never change. Both
// directions work on counted byte strings: the result may hold any byte value,
// NUL, CR, LF and TAB among them, and must never be trimmed.
QByteArray Scramble(const QByteArray &plain);
QByteArray Unscramble(const QByteArray &scrambled);

// Unscrambles bytes that continue a scrambled string whose last byte so far
// was `previous` (0 at its beginning), so that a receiver can unscramble a
// message piece by piece as it arrives: the pieces' results joined are the
// Unscramble of the pieces joined.
QByteArray unscrambleContinued(QByteArrayView scrambled, char previous);

} // namespace quillor
