#include "client/road/StoredDuplicates.h"

#include "common/DocumentHash.h"
#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/text/DateTimeText.h"

#include <atomic>

namespace quillor::client {

namespace {

const QString kSqlStoredCopies = QStringLiteral(
    "select D.SYSID, D.PACZKA, P.NAZWA, D.SYSWHENCREATE from ED_DOCS_HASH H "
    "join ED_DOCS D on D.SYSID=H.SYSID join ED_PACZKI P on P.SYSID=D.PACZKA "
    "where H.HASH=:Hash order by D.SYSWHENCREATE, D.SYSID");
const QString kSqlRecordHash = QStringLiteral(
    "insert into ED_DOCS_HASH (SYSID, HASH) "
    "select first 1 SYSID, cast(:Hash as char(64)) from ED_DOCS where (PACZKA=:Paczka) and (PLIK=:Plik) order by SYSID desc");

// A database that nobody upgraded refuses the table's name when a statement
// on it is prepared; the transaction it ran in goes on unharmed.
bool isMissingTable(const db::DbError &e)
{
    return e.sqlCode() == -204 && e.message().contains(QLatin1String("ED_DOCS_HASH"));
}

void noteMissingTable()
{
    static std::atomic_flag noted;
    if (!noted.test_and_set())
        qWarning("The database has no table ED_DOCS_HASH (run quillor-dbinit --upgrade): documents printed twice "
                 "are not noticed");
}

// The statement in a transaction that is active; a missing table is a value.
StoredCopies readStoredCopies(db::Transaction &trn, const QString &hash)
{
    StoredCopies found;
    try {
        db::Query q(trn, kSqlStoredCopies);
        q.param(QStringLiteral("Hash")).setText(hash);
        q.execute();
        while (q.next())
            found.copies.append(
                {int(q.field(0).toInt()), int(q.field(1).toInt()), q.field(2).toText(), q.field(3).toDateTime()});
    } catch (const db::DbError &e) {
        if (!isMissingTable(e))
            throw;
        noteMissingTable();
        found.noTable = true;
    }
    return found;
}

} // namespace

StoredCopies findStoredCopies(db::Transaction &trn, QByteArrayView text, const QString &address)
{
    const QString hash = QString::fromLatin1(documentHash(text, address));
    try {
        trn.start();
        StoredCopies found = readStoredCopies(trn, hash);
        trn.commit();
        return found;
    } catch (const db::DbError &) {
        trn.rollbackQuietly();
        throw;
    }
}

QString storedCopyNote(const StoredCopy &copy)
{
    return QStringLiteral("Ten dokument dla tego odbiorcy został już zapisany %1 w paczce nr %2 (%3).")
        .arg(DateTimeText(copy.storedAt), QString::number(copy.packageId), copy.packageName.trimmed());
}

bool recordStoredDocument(db::Transaction &trn, int packageId, const QString &fileName, QByteArrayView text,
                          const QString &address)
{
    db::Query q(trn);
    try {
        q.prepare(kSqlRecordHash);
    } catch (const db::DbError &e) {
        if (!isMissingTable(e))
            throw;
        noteMissingTable();
        return false;
    }
    q.param(QStringLiteral("Hash")).setText(QString::fromLatin1(documentHash(text, address)));
    q.param(QStringLiteral("Paczka")).setInt(packageId);
    q.param(QStringLiteral("Plik")).setText(fileName);
    q.execute();
    if (q.rowsAffected() != 1)
        throw db::DbError(QStringLiteral("No stored document %1 in package %2 to record").arg(fileName).arg(packageId));
    return true;
}

} // namespace quillor::client
