#pragma once

// The two text rules the road's searches share: what counts as a blank at the
// ends of a value, and the letter case the keywords are searched in.

#include <QString>
#include <QStringView>

namespace quillor::client {

// Without blanks and control characters (everything up to U+0020) at both
// ends. A no-break space or a letter outside ASCII is part of the value.
QString trimBlanks(QStringView text);

// The letters a to z in upper case, every other character as it is, so that
// positions in the result are positions in the text.
QString upperAscii(QStringView text);

} // namespace quillor::client
