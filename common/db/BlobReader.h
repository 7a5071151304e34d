#pragma once
// A blob of the current row read as a device, piece by piece, so that a large
// document reaches its reader without a whole copy in memory or on disk.

#include <QIODevice>

#include <memory>

namespace quillor::db {

class Field;

// Opens the blob of a field of the current row and reads it from the start
// to its end; closed when destroyed. The field's transaction must stay active
// meanwhile (closing the cursor does not matter). A NULL blob reads as empty.
// A database error while reading fails the read: read() returns -1 and
// errorString() carries Firebird's message.
class BlobReader : public QIODevice
{
public:
    explicit BlobReader(const Field &field); // throws DbError
    ~BlobReader() override;

    bool isSequential() const override { return true; }
    // True once a read has met the blob's end (a NULL blob: at once).
    bool atEnd() const override;
    // The database error that failed a read, if one did.
    void throwIfFailed() const;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillor::db
