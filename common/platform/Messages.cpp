#include "common/platform/Messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHash>
#include <QMutex>

#include <atomic>

namespace quillor::platform {

namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent
{
public:
    explicit MessageEvent(Message m) : QEvent(kMessageEvent), message(std::move(m)) {}
    Message message;
};

// Posting looks the window up and queues the event under one lock, and a
// window leaves the table under the same lock before it is destroyed, so an
// event is never queued for a window that is going away.
struct WindowTable
{
    QMutex mutex;
    QHash<WindowHandle, MessageWindow *> windows;
    std::atomic<WindowHandle> next{1};
};

WindowTable &windowTable()
{
    static WindowTable table;
    return table;
}

// The state of the calling thread's message loop.
struct ThreadLoop
{
    QEventLoop *loop = nullptr;
    bool quitting = false;
    int exitCode = 0;
};

thread_local ThreadLoop t_loop;

} // namespace

MessageWindow::MessageWindow(Handler handler, QObject *parent)
    : QObject(parent), m_handle(windowTable().next++), m_handler(std::move(handler))
{
    WindowTable &table = windowTable();
    QMutexLocker lock(&table.mutex);
    table.windows.insert(m_handle, this);
}

MessageWindow::~MessageWindow()
{
    WindowTable &table = windowTable();
    QMutexLocker lock(&table.mutex);
    table.windows.remove(m_handle);
}

bool MessageWindow::event(QEvent *e)
{
    if (e->type() != kMessageEvent)
        return QObject::event(e);
    const Message &m = static_cast<MessageEvent *>(e)->message;
    if (t_loop.quitting)
        return true;
    if (m.msg == WM_QUIT) {
        t_loop.quitting = true;
        t_loop.exitCode = static_cast<int>(m.wParam);
        if (t_loop.loop)
            t_loop.loop->exit(t_loop.exitCode);
        return true;
    }
    if (m_handler)
        m_handler(m);
    return true;
}

bool postMessage(WindowHandle target, unsigned msg, quintptr wParam, qintptr lParam,
                 const QVariant &data)
{
    WindowTable &table = windowTable();
    QMutexLocker lock(&table.mutex);
    MessageWindow *window = table.windows.value(target);
    if (!window)
        return false;
    QCoreApplication::postEvent(window, new MessageEvent({msg, wParam, lParam, data}));
    return true;
}

int runMessageLoop()
{
    if (!t_loop.quitting) {
        QEventLoop loop;
        t_loop.loop = &loop;
        loop.exec();
        t_loop.loop = nullptr;
    }
    const int code = t_loop.exitCode;
    t_loop = ThreadLoop{};
    return code;
}

} // namespace quillor::platform
