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

} // namespace quillor::db
