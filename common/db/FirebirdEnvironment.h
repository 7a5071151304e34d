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
// The lock folder (firebirdLockFolder) is QUILLOR_FIREBIRD_LOCK when set, else
// /run/quillor/firebird-lock where an installed server made it, else
// /tmp/quillor-firebird-lock. The engines map its files as shared memory, so it
// must not be writable by everyone: it is made with mode 2770, in group
// "quillor" when that group exists and the creating account belongs to it,
// and the lock files the engine makes inside (mode 0660) take that group. The
// service's account and every workstation user that share the default
// database are members of "quillor"; the database file is shared the same way
// (quillor-dbinit makes it 0660). An engine running as root hands the lock
// files it makes to the "firebird" account, so the installed folder under /run
// carries a default ACL (package tmpfiles.d) that keeps every file in it open
// to the group whoever made it. A process that does not see the folder does
// not see the others' locks.

// The engine's installed root (Debian's Firebird 3).
QString firebirdEngineFolder();
QString firebirdRootFolder();   // QUILLOR_FIREBIRD_ROOT, or a folder in the user's cache
QString firebirdLockFolder();

// Builds the root if it is missing or outdated (safely when processes race:
// each builds in a private folder and renames it into place) and sets FIREBIRD
// and FIREBIRD_LOCK. Cheap after the first call. Every process calls it before
// its first Firebird call; loading the client library does so itself.
bool prepareFirebirdEnvironment(QString *error = nullptr);

// Fills the empty folder dir as a Firebird root with the given firebird.conf
// (also how the tests give a Firebird server a root of its own).
bool buildFirebirdRoot(const QString &dir, const QByteArray &firebirdConf, QString *error);

// Where the default database of this machine lives: a folder of the program's
// data (QUILLOR_DATA_DIR, else /var/lib/quillor), and the file in it.
QString defaultDataFolder();
QString defaultDatabasePath();

} // namespace quillor::db
