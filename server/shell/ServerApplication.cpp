#include "server/shell/ServerApplication.h"

#include <QEvent>

namespace quillor {

ServerApplication::ServerApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

ServerApplication *ServerApplication::instance()
{
    return qobject_cast<ServerApplication *>(QCoreApplication::instance());
}

bool ServerApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (handler_)
            handler_(std::current_exception());
        return false;
    }
}

bool ServerApplication::event(QEvent *event)
{
    if (event->type() == QEvent::Quit)
        quitting_ = true;
    return QApplication::event(event);
}

} // namespace quillor
