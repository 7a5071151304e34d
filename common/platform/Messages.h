#pragma once

#include <QObject>
#include <QVariant>

#include <functional>

namespace quillor::platform {

// The message numbers keep the values the system was built around, so that
// every step code and report reads the same in logs and in the code.
inline constexpr unsigned WM_QUIT = 0x0012;
inline constexpr unsigned WM_TIMER = 0x0113;
inline constexpr unsigned WM_USER = 0x0400;

// A window's address for posting. Handles are never reused within a process,
// so a message to a window that is gone is refused instead of reaching
// whatever object now lives at the old address.
using WindowHandle = quint64;
inline constexpr WindowHandle kNoWindow = 0;

struct Message
{
    unsigned msg = 0;
    quintptr wParam = 0;
    qintptr lParam = 0;
    // What a message carries beyond its two numbers (a log line's text): the
    // receiver gets its own copy and never shares the sender's memory.
    QVariant data;
};

// The hidden window of a thread or a window: it receives posted messages in
// the thread it lives in, in the order they were posted.
class MessageWindow : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const Message &)>;

    explicit MessageWindow(Handler handler = {}, QObject *parent = nullptr);
    ~MessageWindow() override;

    WindowHandle handle() const { return m_handle; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

protected:
    bool event(QEvent *e) override;

private:
    WindowHandle m_handle;
    Handler m_handler;
};

// Queues a message for the window and returns at once, from any thread.
// False when the window no longer exists (or never did).
bool postMessage(WindowHandle target, unsigned msg, quintptr wParam = 0, qintptr lParam = 0,
                 const QVariant &data = {});

// Runs the calling thread's message loop until a WM_QUIT reaches one of the
// thread's windows; returns the WM_QUIT's wParam. Local waits that pump
// messages inside it keep running: the loop ends once they have returned.
// A WM_QUIT that arrived before the loop started ends it at once, and
// messages that arrive for the thread after its WM_QUIT are not dispatched.
int runMessageLoop();

} // namespace quillor::platform
