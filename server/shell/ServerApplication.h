#pragma once

#include <QApplication>

#include <exception>
#include <functional>

namespace quillor {

// The windowed application of the server window and terminal modes. An error
// that escapes an event handler goes to the installed handler instead of
// ending the program, as the application's error handler did.
class ServerApplication : public QApplication
{
    Q_OBJECT

public:
    using ExceptionHandler = std::function<void(std::exception_ptr)>;

    ServerApplication(int &argc, char **argv);

    void setExceptionHandler(ExceptionHandler handler) { handler_ = std::move(handler); }
    static ServerApplication *instance();

    bool notify(QObject *receiver, QEvent *event) override;

private:
    ExceptionHandler handler_;
};

} // namespace quillor
