#pragma once

#include "common/db/FirebirdClient.h"

namespace quillor::client {

// Proves that a Firebird client library can be loaded: the system's
// libfbclient.so.2, then libgds.so, then the copy shipped beside the program,
// written into the current folder first. False when none loads. The
// candidates and the carried copy can be given (tests).
bool CheckClientLibrary(const QStringList &system = db::defaultClientLibraries(), const QString &carried = {});

} // namespace quillor::client
