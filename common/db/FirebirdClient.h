#pragma once

#include <QString>
#include <QStringList>

namespace Firebird {
class IMaster;
}

namespace quillor::db {

// The Firebird client library is opened at run time, so that a program can tell
// the user that it is missing instead of failing to start, and can fall back to
// a copy of its own. One library serves the whole process once it has loaded.

// The names tried when nothing else is asked for, in order.
QStringList defaultClientLibraries();

// Tries each candidate (a library name for the dynamic loader or a path) in
// order until one loads and exports fb_get_master_interface. Returns true when
// a library is loaded afterwards, also when an earlier call loaded one; on
// failure *error says what each candidate answered. Prepares the project's
// Firebird environment first, since the library reads it when it starts.
bool loadFirebirdClient(const QStringList &candidates = defaultClientLibraries(),
                        QString *error = nullptr);

// What loadFirebirdClient settled on: the candidate as given; empty before.
QString loadedFirebirdClient();

// The master interface of the loaded library, loading the default candidates
// when none is loaded yet; throws DbError when none can be loaded.
Firebird::IMaster *firebirdMaster();

// The legacy isc_sqlcode of the loaded library over a status vector (0 when
// the library lacks it).
int firebirdSqlCode(const long *statusVector);

} // namespace quillor::db
