// Who may talk to the service listener: the workstation networks, and the local accounts that administer it.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillor::protocol {

// The group whose members may administer the server from its own machine,
// besides root and the account the server runs under.
inline constexpr char kAdminGroup[] = "quillor";

// An address as the listener compares it: an IPv4 peer of the dual-stack
// socket comes as an IPv4-mapped IPv6 address.
QHostAddress plainAddress(const QHostAddress &address);

// The networks workstations may connect from: the installation's
// "Workstations" list (addresses and CIDR blocks, IPv4 and IPv6, separated by
// commas, semicolons or blanks), or without one the networks of this
// machine's own interfaces. The machine's own addresses are always allowed:
// the server window and the terminal reach the server through them.
class WorkstationNetworks
{
public:
    // No list: the machine's own networks.
    WorkstationNetworks() = default;
    // An empty or blank text is no list; entries that are no address or block
    // are left out and named in `invalid`.
    static WorkstationNetworks fromText(const QString &text, QStringList *invalid = nullptr);

    bool isListed() const { return m_listed; }
    bool allows(const QHostAddress &peer) const;

private:
    bool m_listed = false;
    QList<QPair<QHostAddress, int>> m_networks;
};

// The two ends of an accepted TCP connection, as this side sees them.
struct SocketEnds
{
    QHostAddress peer;
    quint16 peerPort = 0;
    QHostAddress local;
    quint16 localPort = 0;
};

// The account that owns the peer's socket of a connection made on this
// machine, from the kernel's socket tables (/proc/net/tcp and tcp6); none
// when the peer is no socket of this machine.
std::optional<uint> localSocketOwner(const SocketEnds &ends);

// Root, the account this process runs under, or a member of `group` (as its
// primary group or in the group list).
bool mayAdminister(uint uid, const char *group = kAdminGroup);

// The account's name, or its number when it has none.
QString accountName(uint uid);

} // namespace quillor::protocol
