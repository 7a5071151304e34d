#pragma once

// A second attachment that waits for the queue events as the dispatch server
// does, through the Firebird OO API's queEvents with one event block.

#include "common/db/FbInternal.h"
#include "tests/support/TestDatabase.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillor::test {

class QueueEventListener final
    : public Firebird::IEventCallbackImpl<QueueEventListener, Firebird::ThrowStatusWrapper>
{
public:
    QueueEventListener(const TestDatabase &database, const QList<QByteArray> &names)
        : m_db(database.connectAgain())
    {
        // The block: its version, then each name with the count known so far.
        m_block.append(char(1));
        for (const QByteArray &name : names)
            m_block += char(name.size()) + name + QByteArray(4, '\0');
        queue();
        // The engine answers a first request at once with the counts as they
        // stand; what follows counts from there.
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_delivered.isEmpty(); }))
            requeue(lock);
    }

    ~QueueEventListener() override
    {
        m_events.endQuietly([](Firebird::IEvents *events, Firebird::ThrowStatusWrapper *st) { events->cancel(st); });
    }

    // How often each event was posted by the commits since the last call:
    // waits at most `waitMs` for a delivery that counts anything.
    QMap<QByteArray, int> take(int waitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_changed.wait_until(lock, deadline, [this] { return !m_delivered.isEmpty(); }))
                return {};
            const QMap<QByteArray, qint64> before = counts(m_block);
            const QMap<QByteArray, qint64> after = counts(m_delivered);
            QMap<QByteArray, int> posted;
            for (auto it = after.begin(); it != after.end(); ++it)
                if (it.value() != before.value(it.key()))
                    posted.insert(it.key(), int(it.value() - before.value(it.key())));
            requeue(lock);
            if (!posted.isEmpty())
                return posted;
        }
    }

    void addRef() override {}
    int release() override { return 1; }

    // On the engine's own thread.
    void eventCallbackFunction(unsigned length, const unsigned char *events) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_delivered = QByteArray(reinterpret_cast<const char *>(events), int(length));
        }
        m_changed.notify_all();
    }

private:
    static QMap<QByteArray, qint64> counts(const QByteArray &block)
    {
        QMap<QByteArray, qint64> result;
        for (qsizetype i = 1; i < block.size();) {
            const int length = static_cast<unsigned char>(block[i]);
            const QByteArray name = block.mid(i + 1, length);
            const auto *count = reinterpret_cast<const unsigned char *>(block.constData() + i + 1 + length);
            result.insert(name, qint64(count[0]) | qint64(count[1]) << 8 | qint64(count[2]) << 16
                                    | qint64(count[3]) << 24);
            i += 1 + length + 4;
        }
        return result;
    }

    void requeue(std::unique_lock<std::mutex> &lock)
    {
        if (m_delivered.size() == m_block.size())
            m_block = m_delivered;
        m_delivered.clear();
        lock.unlock();
        m_events.reset(); // a delivered request is spent
        queue();
        lock.lock();
    }

    void queue()
    {
        db::detail::guarded([&] {
            db::detail::Status st;
            m_events.reset(m_db->impl().attachment->queEvents(
                &st, this, unsigned(m_block.size()), reinterpret_cast<const unsigned char *>(m_block.constData())));
        });
    }

    std::unique_ptr<db::Database> m_db;
    db::detail::FbRef<Firebird::IEvents> m_events;
    QByteArray m_block;     // the counts known, as queued
    QByteArray m_delivered; // the counts the engine delivered; empty until it does
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

} // namespace quillor::test
