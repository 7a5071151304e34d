#pragma once

// The fingerprint of a stored document (ED_DOCS_HASH.HASH): by it the same
// invoice printed again for the same recipient is known for one stored before.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quillor {

// SHA-256, as 64 lower-case hex digits, of the document's text in its search
// form (FoldText: the text file as extracted and TXTVERSION as stored give the
// same value) and of its address, whose lines are compared without blanks and
// letter case, as the registry compares addresses.
QByteArray documentHash(QByteArrayView text, const QString &address);

} // namespace quillor
