#pragma once

// Where the dispatch server keeps its configuration, log, waiting notices and
// fetched updates: all beside the executable when its configuration lies
// there (a build folder), else the configuration in /etc/quillor, the log and
// notices in the log folder (/var/log/quillor for the service) and the
// updates in the state folder (/var/lib/quillor): the service's account may
// not write beside an installed executable.

#include <QString>

namespace quillor {

struct ServerFiles
{
    QString configPath; // <name>.ini, <name> being the executable's base name
    QString logBase;    // <name>.log and <name>.adm are this path plus the extension
    QString updateFolder; // <name>.ver, <name>.new and quillor-client.new
};

ServerFiles serverFiles();

} // namespace quillor
