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

} // namespace quillor::db
