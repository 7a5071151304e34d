#pragma once

// Where the programs find their files. A file beside the running executable
// wins when it is there (a build folder, a folder copied whole); otherwise the
// file is where an installed program keeps it. The README lists every file.

#include <QString>

namespace quillor {

// /etc/quillor, or QUILLOR_CONFIG_DIR.
QString configFolder();

// The user's own configuration folder, $XDG_CONFIG_HOME/quillor
// (~/.config/quillor).
QString userConfigFolder();

// /var/log/quillor when this account may write there (QUILLOR_LOG_DIR names
// another), else the user's state folder ~/.local/state/quillor, created.
QString logFolder();

// /var/lib/quillor, the service's own folder, when this account may write
// there (QUILLOR_STATE_DIR names another), else the user's state folder
// ~/.local/state/quillor, created: what the server keeps for itself, such as
// fetched updates.
QString stateFolder();

// The file fileName beside the executable when it exists, else in folder.
QString besideExecutableOr(const QString &fileName, const QString &folder);

// True for a program installed under /usr: such a program never writes into
// its own folder, even when it could (run as root).
bool programFolderIsInstalled();

} // namespace quillor
