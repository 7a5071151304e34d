#include "common/platform/LocalWait.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace quillor::platform {

void waitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace quillor::platform
