#pragma once
// The database events through which a workstation tells the dispatch server
// that there is new work, so that it polls at once instead of at its next
// ten-minute timer. A server that does not listen loses nothing: the timer
// still finds the rows.

namespace quillor::db {

class Transaction;

// Posted when ED_DOCS rows waiting to be mailed were committed.
inline constexpr const char *kDocumentsQueuedEvent = "QUILLOR_DOCS_QUEUED";
// Posted when SENDTOFTP rows were committed.
inline constexpr const char *kFtpQueuedEvent = "QUILLOR_FTP_QUEUED";

// Posts the event inside the transaction; Firebird delivers it when the
// transaction commits and drops it when it rolls back. Throws DbError.
void postQueueEvent(Transaction &transaction, const char *eventName);

} // namespace quillor::db
