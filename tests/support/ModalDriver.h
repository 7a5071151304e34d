#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quillor::test {

// Runs `act` on the first visible top-level window of type T as soon as it
// is up, from the event loop that the modal window runs. The act must end
// the window (a button, accept(), reject()) or the test hangs until its
// time-out.
template <class T>
void whenShown(std::function<void(T *)> act)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<T *>(w); window && window->isVisible()) {
                poll->stop();
                poll->deleteLater();
                act(window);
                return;
            }
        }
    });
    poll->start();
}

} // namespace quillor::test
