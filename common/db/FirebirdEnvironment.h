#pragma once

#include <QString>

namespace quillor::db {

// The project's own Firebird root. Debian's configuration runs the embedded
// engine in Super mode, which locks a database file to one process, while the
// dispatch server and the workstation open the default database together; the
// mode is read only from firebird.conf, so every process points FIREBIRD at a
// root of ours whose firebird.conf says SuperClassic, and all processes of the
// machine share one FIREBIRD_LOCK folder, where the engines meet.
//
// The root (firebirdRootFolder) belongs to the user who runs the process: a
// root that others could write to would let them load code into our
// processes. It holds our firebird.conf, links to the engine's plugins/, lib/,
// firebird.msg and the other files of the engine's root, and intl/ as a real
// folder with copies of libfbintl.so and fbintl.conf (the engine finds
// character sets only when intl/ is a real folder of its root).
//
// The lock folder (firebirdLockFolder) is /tmp/quillor-firebird-lock unless
// QUILLOR_FIREBIRD_LOCK names another; it is created with mode 1777 so that
// the service's account and the users' accounts can all make their lock files
// in it, and each account's files stay its own. A process that does not use
// this folder does not see the others' locks: the systemd unit must therefore
// not use PrivateTmp=. Accounts that share a database file need write access
// to that file (a common group) and to each other's lock files.

// The engine's installed root (Debian's Firebird 3).
QString firebirdEngineFolder();
QString firebirdRootFolder();   // QUILLOR_FIREBIRD_ROOT, or a folder in the user's cache
QString firebirdLockFolder();

// Builds the root if it is missing or outdated (safely when processes race:
// each builds in a private folder and renames it into place) and sets FIREBIRD
// and FIREBIRD_LOCK. Cheap after the first call. Every process calls it before
// its first Firebird call; loading the client library does so itself.
bool prepareFirebirdEnvironment(QString *error = nullptr);

// Where the default database of this machine lives: a folder of the program's
// data (QUILLOR_DATA_DIR, else /var/lib/quillor), and the file in it.
QString defaultDataFolder();
QString defaultDatabasePath();

} // namespace quillor::db
