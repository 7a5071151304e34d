#include "common/db/BlobReader.h"

#include "common/db/FbInternal.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace quillor::db {

using namespace detail;

namespace {

constexpr qint64 kLargestSegment = 65535;

} // namespace

struct BlobReader::Impl
{
    FbRef<Firebird::IBlob> blob;
    qint64 length = 0;
    qint64 consumed = 0;
    std::optional<DbError> error;
};

BlobReader::BlobReader(const Field &field) : m_impl(std::make_unique<Impl>())
{
    const Query::Impl &q = field.m_query.impl();
    if (!q.isNull(field.m_index)) {
        guarded([&] {
            Status st;
            ISC_QUAD id;
            std::memcpy(&id, q.data(field.m_index), sizeof id);
            m_impl->blob.reset(q.attachment()->openBlob(&st, q.transaction->impl().active(), &id, 0, nullptr));
            const unsigned char items[] = {isc_info_blob_total_length};
            unsigned char info[16] = {};
            m_impl->blob->getInfo(&st, sizeof items, items, sizeof info, info);
            // The item, its value's length in two bytes, the value: all little-endian.
            const unsigned size = info[1] | unsigned(info[2]) << 8;
            if (info[0] == isc_info_blob_total_length && size <= sizeof info - 3) {
                for (unsigned i = size; i > 0; --i)
                    m_impl->length = m_impl->length << 8 | info[2 + i];
            }
        });
    }
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

BlobReader::~BlobReader()
{
    m_impl->blob.endQuietly([](Firebird::IBlob *b, Firebird::ThrowStatusWrapper *st) { b->close(st); });
}

qint64 BlobReader::size() const
{
    return m_impl->length;
}

bool BlobReader::atEnd() const
{
    return !m_impl->blob || m_impl->consumed >= m_impl->length;
}

void BlobReader::throwIfFailed() const
{
    if (m_impl->error)
        throw *m_impl->error;
}

qint64 BlobReader::readData(char *data, qint64 maxSize)
{
    if (!m_impl->blob || m_impl->error)
        return m_impl->error ? -1 : 0;
    qint64 got = 0;
    try {
        Status st;
        while (got < maxSize) {
            unsigned n = 0;
            const int rc = m_impl->blob->getSegment(&st, unsigned(std::min(maxSize - got, kLargestSegment)),
                                                    data + got, &n);
            got += n;
            if (rc == Firebird::IStatus::RESULT_NO_DATA || n == 0)
                break;
        }
    } catch (const Firebird::FbException &e) {
        m_impl->error = toDbError(e.getStatus());
        setErrorString(m_impl->error->message());
        return -1;
    }
    m_impl->consumed += got;
    return got;
}

} // namespace quillor::db
