#include "common/DocumentHash.h"

#include "common/text/Cp1250.h"

#include <QCryptographicHash>
#include <QStringList>

namespace quillor {

QByteArray documentHash(QByteArrayView text, const QString &address)
{
    QStringList recipients;
    for (const QString &line : address.split(u'\n')) {
        const QString recipient = line.trimmed().toLower();
        if (!recipient.isEmpty())
            recipients << recipient;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(FoldText(text.toByteArray()));
    // A byte no text file holds keeps the text's end apart from the address.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(toCp1250(recipients.join(u'\n')));
    return hash.result().toHex();
}

} // namespace quillor
