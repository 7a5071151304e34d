#pragma once

#include <QString>

#include <stdexcept>

namespace quillor::db {

// The one error of the database layer: Firebird's own message text with its
// SQLCODE and the first GDS code of the status vector, so that callers can
// tell a refused delete (a foreign key) from a lost connection.
class DbError : public std::runtime_error
{
public:
    DbError(const QString &message, int sqlCode = 0, long gdsCode = 0);

    QString message() const { return m_message; }
    int sqlCode() const { return m_sqlCode; }
    long gdsCode() const { return m_gdsCode; }

private:
    QString m_message;
    int m_sqlCode;
    long m_gdsCode;
};

// First GDS codes that callers tell apart, so that no code outside the layer
// needs the Firebird headers.
namespace gds {
inline constexpr long Deadlock = 335544336;          // also a lock conflict of a nowait transaction
inline constexpr long IoError = 335544344;           // a file that cannot be opened or created
inline constexpr long LockConflict = 335544345;      // a row another transaction is writing, met without waiting
inline constexpr long DuplicateKey = 335544349;      // a value a unique index holds already (committed or not)
inline constexpr long ForeignKey = 335544466;        // a delete or insert refused by a reference
inline constexpr long Login = 335544472;             // user name or password refused by a server
inline constexpr long DsqlError = 335544569;         // a statement that does not prepare
inline constexpr long UniqueKeyViolation = 335544665;
inline constexpr long NetworkError = 335544721;      // a server that cannot be reached
} // namespace gds

} // namespace quillor::db
