#pragma once

#include <QDeadlineTimer>

#include <functional>

namespace quillor::platform {

// The one way a synchronous call waits: it handles the calling thread's
// events until `done` holds, so the thread's other messages, timers and
// sockets go on meanwhile. Events are pumped rather than run in a nested
// QEventLoop, because a nested loop returns at once once the thread's or the
// application's loop has been told to end; such a request then takes effect
// only after the wait has returned, and never cuts an exchange short.
//
// With a deadline the wait also ends when it passes, and returns whether
// `done` held. The deadline is read afresh after every event, so a caller
// that moves it on (at each sign of progress) times out only a wait that
// stands still. Without one, `done` must come true by an event (a reply, a
// finished process, a timer of the caller's).
bool waitUntil(const std::function<bool()> &done, const QDeadlineTimer &deadline);
void waitUntil(const std::function<bool()> &done);

} // namespace quillor::platform
