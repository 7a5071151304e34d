#pragma once

#include <QByteArray>
#include <QString>

namespace quillor {

// The service manager of the machine stands where the Windows service control
// manager stood: INSTALL writes a unit file, UNINSTALL removes it, and the
// service tells the manager when it is ready and when it is stopping.
namespace systemd {

inline constexpr const char *UnitName = "quillor-server.service";

// /etc/systemd/system, or QUILLOR_SYSTEMD_UNIT_DIR, which tests use so that
// nothing is installed into the machine's own manager.
QString UnitFolder();

// The account the service runs under.
struct ServiceAccount
{
    QString user = QStringLiteral("quillor");
    QString group = QStringLiteral("quillor");
};

// The account of a unit written by INSTALL: the owner of the data folder
// (the one whose database the service opens) unless that is root, else the
// account "quillor" when it exists; the group "quillor" when it exists, else
// the account's own. False with a text when there is no such account: the
// service never runs as root.
bool serviceAccountFor(const QString &dataFolder, ServiceAccount *account, QString *error);

// The unit that runs the executable as the service; the path is quoted and
// its "%" doubled, so that blanks, "%" and "$" in it stay part of the path.
// The package's unit is the same text for /usr/bin/quillor-server.
QByteArray UnitFileText(const QString &executable, const ServiceAccount &account = {});

// Writes the unit for the account of serviceAccountFor() and the default data
// folder and enables it for the multi-user target, as an automatic start type
// asks; refuses a path that the manager would not run (control characters,
// quotes, backslashes). Overwrites an older unit, so a moved program can be
// registered again.
bool InstallUnit(const QString &folder, const QString &executable, QString *error);
bool UninstallUnit(const QString &folder, QString *error);

// True when the service manager started this process and waits for its
// notifications; a run by hand has no notification socket.
bool StartedByServiceManager();
void NotifyReady();
void NotifyStopping();

} // namespace systemd
} // namespace quillor
