#pragma once

#include <QString>
#include <QStringList>

namespace quillor {

// How one run of quillor-server works, decided once from its first argument.
enum class RunMode {
    Service,      // no argument, "INSTALL" or "UNINSTALL": the service application
    ServerWindow, // "SERVER"
    Terminal,     // "TERMINAL"
    Usage,        // anything else
};

// Strips leading blanks, "-", "/" and "\" and upper-cases the rest.
QString NormaliseFirstArgument(const QString &argument);

// arguments without the program name; only the first one is looked at.
RunMode RunModeFor(const QStringList &arguments);

// The two lines printed for an unknown first argument, with their line ends.
QString UsageText();

// What the service application does with its whole command line: a switch
// "-INSTALL" or "/INSTALL" (or UNINSTALL) anywhere, letter case ignored,
// registers or unregisters the service; otherwise the service runs.
enum class ServiceAction { Run, Install, Uninstall };
ServiceAction ServiceActionFor(const QStringList &arguments);

} // namespace quillor
