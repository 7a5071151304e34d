#pragma once

// Where the dispatch server keeps its configuration, log and waiting notices:
// all beside the executable when its configuration lies there (a build
// folder), else the configuration in /etc/quillor and the rest in the log
// folder (/var/log/quillor for the service).

#include <QString>

namespace quillor {

struct ServerFiles
{
    QString configPath; // <name>.ini, <name> being the executable's base name
    QString logBase;    // <name>.log and <name>.adm are this path plus the extension
};

ServerFiles serverFiles();

} // namespace quillor
