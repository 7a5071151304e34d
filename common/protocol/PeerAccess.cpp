// Who may talk to the service listener: the workstation networks, and the local accounts that administer it.
#include "common/protocol/PeerAccess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillor::protocol {

namespace {

// The kernel's notation of one end: the address as the words of its memory,
// each in hexadecimal, a colon, the port in hexadecimal.
bool parseEnd(QByteArrayView text, QHostAddress *address, quint16 *port)
{
    const qsizetype colon = text.indexOf(':');
    if (colon != 8 && colon != 32)
        return false;
    unsigned char bytes[16];
    for (qsizetype word = 0; word < colon / 8; ++word) {
        bool ok = false;
        const quint32 value = text.sliced(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    bool ok = false;
    *port = static_cast<quint16>(text.sliced(colon + 1).toUInt(&ok, 16));
    if (!ok)
        return false;
    if (colon == 8) {
        quint32 v4 = 0;
        for (int i = 0; i < 4; ++i)
            v4 = (v4 << 8) | bytes[i];
        *address = QHostAddress(v4);
    } else {
        *address = plainAddress(QHostAddress(bytes));
    }
    return true;
}

std::optional<uint> ownerIn(const QString &table, const SocketEnds &ends)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QHostAddress peer = plainAddress(ends.peer);
    const QHostAddress local = plainAddress(ends.local);
    file.readLine(); // the column names
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 10)
            continue;
        QHostAddress from, to;
        quint16 fromPort = 0, toPort = 0;
        // The peer's own socket: its local end is the connection's peer.
        if (parseEnd(fields[1], &from, &fromPort) && fromPort == ends.peerPort && from == peer
            && parseEnd(fields[2], &to, &toPort) && toPort == ends.localPort && to == local) {
            // Inode 0: closed by its owner, shown with root's uid; nobody's.
            if (fields[9] == "0")
                return std::nullopt;
            bool ok = false;
            const uint uid = fields[7].toUInt(&ok);
            if (ok)
                return uid;
        }
    }
    return std::nullopt;
}

// Fills one address of a socket's identity in the kernel's layout.
void setDiagAddress(__be32 out[4], const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        out[0] = htonl(address.toIPv4Address());
        return;
    }
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    std::memcpy(out, v6.c, sizeof v6.c);
}

// What ownerByDiag answers for a socket that has no owner any more.
constexpr uint kNoOwner = uint(-1);

// Asks the kernel for the one socket with these ends (sock_diag). Unlike a
// scan of /proc/net/tcp, which misses rows while thousands of connections
// come and go (the crowd the server must hold against), it finds the socket
// itself, in the same time however many others there are.
std::optional<uint> ownerByDiag(const SocketEnds &ends)
{
    const QHostAddress peer = plainAddress(ends.peer);
    const QHostAddress local = plainAddress(ends.local);
    if (peer.protocol() != local.protocol())
        return std::nullopt;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = peer.protocol() == QAbstractSocket::IPv4Protocol ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // The peer's own socket: its source is the connection's peer.
    message.request.id.idiag_sport = htons(ends.peerPort);
    message.request.id.idiag_dport = htons(ends.localPort);
    setDiagAddress(message.request.id.idiag_src, peer);
    setDiagAddress(message.request.id.idiag_dst, local);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) < 0)
        return std::nullopt;

    alignas(nlmsghdr) char answer[8192];
    const ssize_t length = ::recv(fd, answer, sizeof answer, 0);
    if (length < 0)
        return std::nullopt;
    int left = static_cast<int>(length);
    for (auto *header = reinterpret_cast<nlmsghdr *>(answer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
            return std::nullopt; // NLMSG_ERROR: no such socket, or no sock_diag here
        // NLMSG_DATA, without the macro's C cast of our pointer.
        const auto *found = reinterpret_cast<const inet_diag_msg *>(reinterpret_cast<const char *>(header)
                                                                    + NLMSG_ALIGN(sizeof(nlmsghdr)));
        // A socket its owner has closed already belongs to nobody; kernels
        // show it with the uid of root, which must not count as root.
        if (found->idiag_inode == 0)
            return kNoOwner;
        return found->idiag_uid;
    }
    return std::nullopt;
}

struct OwnNetworks
{
    QList<QHostAddress> addresses;
    QList<QPair<QHostAddress, int>> networks;
};

// Read afresh now and then: an interface may get another address while the
// server runs.
const OwnNetworks &ownNetworks()
{
    static thread_local OwnNetworks own;
    static thread_local QDeadlineTimer refresh(0);
    if (refresh.hasExpired()) {
        own = {};
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
                QHostAddress address = entry.ip();
                address.setScopeId({});
                own.addresses.append(address);
                own.networks.append({address, entry.prefixLength()});
            }
        }
        refresh.setRemainingTime(30000);
    }
    return own;
}

} // namespace

QHostAddress plainAddress(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(v4);
    QHostAddress plain = address;
    plain.setScopeId({});
    return plain;
}

WorkstationNetworks WorkstationNetworks::fromText(const QString &text, QStringList *invalid)
{
    WorkstationNetworks result;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    result.m_listed = !entries.isEmpty();
    for (const QString &entry : entries) {
        const QPair<QHostAddress, int> network = QHostAddress::parseSubnet(entry);
        if (network.first.isNull() || network.second < 0) {
            if (invalid)
                invalid->append(entry);
            continue;
        }
        result.m_networks.append(network);
    }
    return result;
}

bool WorkstationNetworks::allows(const QHostAddress &peer) const
{
    const QHostAddress address = plainAddress(peer);
    const OwnNetworks &own = ownNetworks();
    if (own.addresses.contains(address))
        return true;
    for (const QPair<QHostAddress, int> &network : m_listed ? m_networks : own.networks) {
        if (address.isInSubnet(network))
            return true;
    }
    return false;
}

std::optional<uint> localSocketOwner(const SocketEnds &ends)
{
    if (const std::optional<uint> owner = ownerByDiag(ends))
        return *owner == kNoOwner ? std::nullopt : owner;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        if (const std::optional<uint> owner = ownerIn(QString::fromLatin1(table), ends))
            return owner;
    }
    return std::nullopt;
}

bool mayAdminister(uint uid, const char *group)
{
    if (uid == 0 || uid == ::geteuid())
        return true;
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group *found = nullptr;
    if (::getgrnam_r(group, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    const gid_t admins = found->gr_gid;
    struct passwd account {};
    struct passwd *user = nullptr;
    std::vector<char> accountBuffer(16384);
    if (::getpwuid_r(uid, &account, accountBuffer.data(), accountBuffer.size(), &user) != 0 || !user)
        return false;
    if (user->pw_gid == admins)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<size_t>(i)] == admins)
            return true;
    }
    return false;
}

QString accountName(uint uid)
{
    struct passwd account {};
    struct passwd *user = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &account, buffer.data(), buffer.size(), &user) == 0 && user)
        return QString::fromLocal8Bit(user->pw_name);
    return QString::number(uid);
}

} // namespace quillor::protocol
