#include "client/road/StoredDuplicates.h"

#include "common/DocumentHash.h"
#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/text/DateTimeText.h"

namespace quillor::client {

namespace {

const QString kSqlStoredCopies = QStringLiteral(
    "select D.SYSID, D.PACZKA, P.NAZWA, D.SYSWHENCREATE from ED_DOCS_HASH H "
    "join ED_DOCS D on D.SYSID=H.SYSID join ED_PACZKI P on P.SYSID=D.PACZKA "
    "where H.HASH=:Hash order by D.SYSWHENCREATE, D.SYSID");
const QString kSqlRecordHash = QStringLiteral(
    "insert into ED_DOCS_HASH (SYSID, HASH) "
    "select first 1 SYSID, cast(:Hash as char(64)) from ED_DOCS where (PACZKA=:Paczka) and (PLIK=:Plik) order by SYSID desc");

} // namespace

QList<StoredCopy> findStoredCopies(db::Transaction &trn, QByteArrayView text, const QString &address)
{
    const QString hash = QString::fromLatin1(documentHash(text, address));
    QList<StoredCopy> copies;
    db::TransactionGuard unit(trn);
    {
        db::Query q(trn, kSqlStoredCopies);
        q.param(QStringLiteral("Hash")).setText(hash);
        q.execute();
        while (q.next())
            copies.append({int(q.field(0).toInt()), int(q.field(1).toInt()), q.field(2).toText(),
                           q.field(3).toDateTime()});
    }
    unit.commit();
    return copies;
}

QString storedCopyNote(const StoredCopy &copy)
{
    return QStringLiteral("Ten dokument dla tego odbiorcy został już zapisany %1 w paczce nr %2 (%3).")
        .arg(DateTimeText(copy.storedAt), QString::number(copy.packageId), copy.packageName.trimmed());
}

void recordStoredDocument(db::Transaction &trn, int packageId, const QString &fileName, QByteArrayView text,
                          const QString &address)
{
    db::Query q(trn, kSqlRecordHash);
    q.param(QStringLiteral("Hash")).setText(QString::fromLatin1(documentHash(text, address)));
    q.param(QStringLiteral("Paczka")).setInt(packageId);
    q.param(QStringLiteral("Plik")).setText(fileName);
    q.execute();
    if (q.rowsAffected() != 1)
        throw db::DbError(QStringLiteral("No stored document %1 in package %2 to record").arg(fileName).arg(packageId));
}

} // namespace quillor::client
