#include "common/db/EventListener.h"

#include "common/db/FbInternal.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace quillor::db {

using namespace detail;

namespace {

constexpr unsigned char kEventBlockVersion = 1; // EPB_version1
constexpr int kMaxEventName = 255;

// What Firebird's thread hands to the owner's: the counts it delivered, or
// that the wait ended without them. Only the wait queued last may deliver:
// letting a spent one go makes a server call it once more, empty-handed.
struct Delivery
{
    QMutex mutex;
    EventListener::Wake wake; // cleared when the listener goes
    quint64 wait = 0;         // the wait queued last
    bool arrived = false;
    bool ended = false;
    std::vector<unsigned char> counts;
};

// One for each wait, counted by Firebird while the wait is queued and by the
// listener until the next wait; the last release deletes it.
class Callback final : public Firebird::IEventCallbackImpl<Callback, Firebird::ThrowStatusWrapper>
{
public:
    Callback(std::shared_ptr<Delivery> delivery, quint64 wait) : m_delivery(std::move(delivery)), m_wait(wait) {}

    void addRef() override { m_refs.fetch_add(1); }
    int release() override
    {
        if (m_refs.fetch_sub(1) == 1) {
            delete this;
            return 0;
        }
        return 1;
    }

    void eventCallbackFunction(unsigned length, const unsigned char *events) override
    {
        QMutexLocker lock(&m_delivery->mutex);
        if (!m_delivery->wake || m_delivery->wait != m_wait)
            return;
        if (length == 0 || !events)
            m_delivery->ended = true; // the connection is gone, or the wait was cancelled
        else
            m_delivery->counts.assign(events, events + length);
        m_delivery->arrived = true;
        m_delivery->wake();
    }

private:
    std::shared_ptr<Delivery> m_delivery;
    const quint64 m_wait;
    std::atomic<int> m_refs{1};
};

// The event parameter block: its version, then each name with its length
// before it and its last known count (32 bits, little-endian) after it.
std::vector<unsigned char> eventBlock(const QList<QByteArray> &names)
{
    std::vector<unsigned char> block{kEventBlockVersion};
    for (const QByteArray &name : names) {
        if (name.isEmpty() || name.size() > kMaxEventName)
            throw DbError(QStringLiteral("An event name must have 1 to 255 characters"));
        block.push_back(static_cast<unsigned char>(name.size()));
        block.insert(block.end(), name.begin(), name.end());
        block.insert(block.end(), 4, 0);
    }
    return block;
}

quint32 countAt(const std::vector<unsigned char> &block, size_t at)
{
    if (at + 4 > block.size())
        return 0;
    return quint32(block[at]) | quint32(block[at + 1]) << 8 | quint32(block[at + 2]) << 16
        | quint32(block[at + 3]) << 24;
}

} // namespace

struct EventListener::Impl
{
    Database::Impl *database = nullptr;
    QList<QByteArray> names;
    std::vector<unsigned char> block;
    std::shared_ptr<Delivery> delivery = std::make_shared<Delivery>();
    Callback *callback = nullptr; // the listener's reference to the last wait's
    bool primed = false;          // the engine's counts are known
    FbRef<Firebird::IEvents> events;

    quint64 nextWait()
    {
        QMutexLocker lock(&delivery->mutex);
        return ++delivery->wait;
    }

    void queue()
    {
        if (!database || !database->attachment)
            throw DbError(QStringLiteral("The database is not connected"));
        auto *next = new Callback(delivery, nextWait());
        try {
            guarded([&] {
                Status st;
                events.reset(database->attachment->queEvents(&st, next, unsigned(block.size()), block.data()));
            });
        } catch (...) {
            next->release();
            throw;
        }
        releaseCallback();
        callback = next;
    }

    // The spent wait goes; nothing it says any more counts.
    void letGo()
    {
        nextWait();
        events.reset();
    }

    void cancel() noexcept
    {
        {
            QMutexLocker lock(&delivery->mutex);
            delivery->wake = nullptr;
        }
        events.endQuietly([](Firebird::IEvents *e, Firebird::ThrowStatusWrapper *st) { e->cancel(st); });
    }

    void releaseCallback()
    {
        if (callback)
            callback->release();
        callback = nullptr;
    }
};

void Database::Impl::endEventListeners()
{
    for (EventListener::Impl *listener : eventListeners) {
        listener->cancel();
        listener->database = nullptr;
    }
    eventListeners.clear();
}

EventListener::EventListener(Database &database, const QList<QByteArray> &names, Wake wake)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->names = names;
    m_impl->block = eventBlock(names);
    m_impl->delivery->wake = std::move(wake);
    m_impl->database = &database.impl();
    try {
        m_impl->queue();
    } catch (...) {
        m_impl->cancel();
        throw;
    }
    m_impl->database->eventListeners.insert(m_impl.get());
}

EventListener::~EventListener()
{
    m_impl->cancel();
    if (m_impl->database)
        m_impl->database->eventListeners.erase(m_impl.get());
    m_impl->releaseCallback();
}

QList<QByteArray> EventListener::takeArrived()
{
    std::vector<unsigned char> counts;
    {
        QMutexLocker lock(&m_impl->delivery->mutex);
        Delivery &d = *m_impl->delivery;
        if (!d.arrived)
            return {};
        d.arrived = false;
        if (d.ended) {
            d.wake = nullptr;
            throw DbError(QStringLiteral("The database ended the wait for events"));
        }
        counts.swap(d.counts);
    }
    // A wait that has delivered is spent: let it go, and queue the next one
    // with the counts just delivered, so that only later events wake it.
    m_impl->letGo();
    // The first wait returns at once with the counts as they stand: what
    // was posted before the listener began is no news.
    QList<QByteArray> arrived;
    size_t at = 1;
    for (const QByteArray &name : std::as_const(m_impl->names)) {
        at += 1 + size_t(name.size());
        if (m_impl->primed && countAt(counts, at) > countAt(m_impl->block, at))
            arrived.append(name);
        at += 4;
    }
    m_impl->primed = true;
    if (counts.size() == m_impl->block.size())
        m_impl->block.swap(counts);
    m_impl->queue();
    return arrived;
}

} // namespace quillor::db
