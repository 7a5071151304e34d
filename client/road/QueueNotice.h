#pragma once

// Telling the dispatch server of rows it should take at once.

namespace quillor::db {
class Transaction;
}

namespace quillor::client {

// Posts the queue event inside the transaction that adds the rows, so that
// the commit delivers it. A failure only costs the server's quick start (its
// timer still finds the rows), so it is logged and the rows go on; false then.
bool announceQueued(db::Transaction &trn, const char *eventName);

} // namespace quillor::client
