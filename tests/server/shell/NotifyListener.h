#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillor::test {

// Stands in for the service manager's notification socket: a datagram socket
// whose path goes into NOTIFY_SOCKET of the started program.
class NotifyListener
{
public:
    explicit NotifyListener(const QString &path);
    ~NotifyListener();
    NotifyListener(const NotifyListener &) = delete;
    NotifyListener &operator=(const NotifyListener &) = delete;

    QString path() const { return path_; }
    // Everything received so far, one entry per datagram.
    QStringList received();

private:
    QString path_;
    int fd_ = -1;
    QStringList messages_;
};

} // namespace quillor::test
