#pragma once
// Waiting for database events (POST_EVENT) on one attachment, so that a
// program hears of new rows when they are committed instead of at its next
// poll.

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

namespace quillor::db {

class Database;

// Listens for the named events on a connected database until it is destroyed
// or the database disconnects. Firebird delivers an event on a thread of its
// own, so `wake` runs there and must only hand the news on (post a message);
// the owner then calls takeArrived() on its own thread, which says what
// arrived and listens again. An event posted meanwhile is not lost: the engine
// counts them, and a wait queued with older counts returns at once. The first
// wait returns at once too, with the counts as they stand, which tell of
// nothing new: an owner looks for rows itself once it listens.
//
//   EventListener events(db, {"QUILLOR_DOCS_QUEUED"}, [window] { postMessage(window, WM_EVENTS); });
//   ...on WM_EVENTS: for (const QByteArray &name : events.takeArrived()) ...
class EventListener
{
public:
    using Wake = std::function<void()>;

    // Queues the first wait; throws DbError, for example when the database
    // is not connected or the server cannot reach the client for events.
    EventListener(Database &database, const QList<QByteArray> &names, Wake wake);
    ~EventListener(); // cancels the wait
    EventListener(const EventListener &) = delete;
    EventListener &operator=(const EventListener &) = delete;

    // The names whose count grew since the last call (each once), after which
    // the wait is queued again. Throws DbError when the wait ended without
    // events (the connection is gone) or cannot be queued again; the listener
    // then hears nothing more.
    QList<QByteArray> takeArrived();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillor::db
