#pragma once

#include <QString>

namespace quillor {

// A server as the settings name it: "host", "host:port", an IPv6 address
// alone or in brackets with a port ("[::1]:2121"). Without a valid port the
// protocol's own one applies and the text stays the host.
struct HostPort
{
    QString host;
    quint16 port = 0;
};
HostPort ParseHostPort(const QString &text, quint16 defaultPort);

} // namespace quillor
