#pragma once

#include "common/db/Database.h"

#include <QString>

#include <memory>

namespace quillor::test {

// A fresh embedded database for one test case, built from the same schema and
// seed rows as quillor-dbinit makes (users 0 and 1, SLOWNIKI row 0, BINSY 1-4).
// The schema is run once per test process; each TestDatabase gets its own
// copy of that file in a temporary folder, deleted with it.
//
//   quillor::test::TestDatabase tdb;
//   quillor::db::Transaction tr(tdb.db());
//   quillor::db::Query q(tr, "select NAZWA from SYSUSER where SYSID=1");
//
// Construction failures throw db::DbError (QtTest reports them as a failure).
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // The file, usable as a connection string by other processes too.
    QString path() const;
    // An attachment made with user SYSDBA, connected; not logged in.
    db::Database &db();
    // A further attachment to the same file, e.g. for a second session.
    std::unique_ptr<db::Database> connectAgain() const;

    // OPIS of SLOWNIKI row 0, trimmed (the server's daily job keeps its date
    // there); empty without the row.
    QString slownikiText();

    // The administrator's (user 1) plain password in every test database.
    static QString adminPassword();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillor::test
