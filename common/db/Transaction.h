#pragma once

#include <memory>

namespace quillor::db {

class Database;

// read_committed, rec_version, nowait, write: a lock conflict fails at once
// instead of waiting. A transaction still open when its object goes away is
// rolled back, so an error path never leaves one hanging. A window that only
// reads may keep a read-only one open for its whole life: the engine counts a
// read-only read-committed transaction as committed already, so it holds back
// no garbage collection and every statement sees what others committed.
class Transaction
{
public:
    enum class Access { ReadWrite, ReadOnly };

    explicit Transaction(Database &db, Access access = Access::ReadWrite);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    Database &database() const;

    void start();           // throws DbError; starting an active one does nothing
    bool isActive() const;
    void commit();
    void commitRetaining(); // commits and keeps the transaction open
    void rollback();        // does nothing when not active
    // For error paths that pass the first error on: a rollback that fails
    // too (the connection is gone, and the transaction with it) adds nothing.
    void rollbackQuietly() noexcept;

    struct Impl;
    Impl &impl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// One unit of work on a transaction: starts it unless it is active already,
// commits it in commit(), and rolls it back quietly when the scope is left
// without that, so the error that left it goes on to the caller unmasked. A
// unit inside a longer one (OuterCommits) leaves a transaction it found open
// to its owner: commit() then ends nothing, while an error still rolls the
// whole transaction back, since the engine keeps nothing of a failed unit
// apart from the rest.
class TransactionGuard
{
public:
    enum class Mode { Commits, OuterCommits };

    explicit TransactionGuard(Transaction &trn, Mode mode = Mode::Commits);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard &) = delete;
    TransactionGuard &operator=(const TransactionGuard &) = delete;

    bool startedHere() const { return m_startedHere; }
    void commit(); // throws DbError, and the destructor then rolls back

private:
    Transaction &m_trn;
    Mode m_mode;
    bool m_startedHere;
    bool m_done = false;
};

} // namespace quillor::db
