#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>

namespace quillor::db {

class Query;
class Transaction;

// One input parameter of a prepared statement. Texts are converted to code
// page 1250 here; setBytes passes bytes untouched (scrambled columns, binary
// blobs, RDB$DB_KEY).
class Param
{
public:
    void setNull();
    void setInt(qint64 value);
    void setText(const QString &value);
    void setBytes(const QByteArray &value);
    void setDate(const QDate &value);
    void setDateTime(const QDateTime &value);
    // A blob parameter filled from a file piece by piece, never whole in memory.
    void setBlobFromFile(const QString &path);

private:
    friend class Query;
    Param(Query &query, int index) : m_query(query), m_index(index) {}
    Query &m_query;
    int m_index;
};

// One column of the current row; valid until the next fetch.
class Field
{
public:
    bool isNull() const;
    qint64 toInt() const;        // integer, small integer, big integer
    QString toText() const;      // texts and text blobs, from code page 1250
    QByteArray toBytes() const;  // the stored bytes, untouched
    QDate toDate() const;
    QDateTime toDateTime() const;
    // A blob written to a file piece by piece; a NULL blob makes an empty file.
    void saveToFile(const QString &path) const;

private:
    friend class Query;
    friend class BlobReader;
    Field(const Query &query, int index) : m_query(query), m_index(index) {}
    const Query &m_query;
    int m_index;
};

// A statement with ":name" parameters, which may also be bound by position
// (from 0, in the order the names first appear). Selects, selectable stored
// procedures and "execute procedure" with outputs deliver their rows through
// next(); other statements only execute. Preparing or executing starts the
// transaction when it is not active; ending the transaction closes the cursor.
class Query
{
public:
    explicit Query(Transaction &transaction);
    Query(Transaction &transaction, const QString &sql); // prepares at once
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void prepare(const QString &sql); // throws DbError
    Param param(const QString &name); // throws DbError for an unknown name
    Param param(int index);
    int paramCount() const;

    void execute();   // throws DbError
    bool next();      // fetches the next row; false at the end
    void close();     // closes an open cursor
    bool isOpen() const;
    // Rows inserted, updated or deleted by the last execute() (0 before).
    qint64 rowsAffected() const;

    Field field(const QString &name) const; // throws DbError for an unknown name
    Field field(int index) const;
    int fieldCount() const;
    QString fieldName(int index) const;

    struct Impl;
    Impl &impl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillor::db
