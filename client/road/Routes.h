#pragma once

// The alternative routes of documents that cannot be mailed: a folder, the
// FTP queue, the printer (PrintQueue.h) or a program.

#include <QString>

namespace quillor::db {
class Transaction;
}

namespace quillor::client {

// Moves a file, across file systems too, never replacing an existing target.
// False when the target exists or the move fails; the source then stays.
bool moveFileNoOverwrite(const QString &from, const QString &to);

// The folder route's target made usable: created with its parents when
// missing and proved writable by a test file (one line "xxx") written and
// removed. False when that fails.
bool folderTakesFiles(const QString &folder);

// Queues one set-aside PDF for the profile's FTP server (a row of SENDTOFTP)
// in the FTP-queue transaction, starting it when it is not active; the caller
// commits when the run leaves "Analiza", which delivers the queue event
// posted with the row to the dispatch server. Throws db::DbError; a failed insert
// (a file that cannot be read) leaves the rows queued before it in the
// transaction, so the caller need not roll them back with it.
void queueForFtp(db::Transaction &trnFtp, int profileId, const QString &file);

} // namespace quillor::client
