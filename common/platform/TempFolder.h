#pragma once

#include <QString>

namespace quillor::platform {

// The current user's private temporary folder, with a trailing separator:
// created with mode 0700 and accepted only when it is a real folder owned by
// this user that nobody else can enter. Never a name shared in /tmp, so no
// other user can plant or read the files put there. Empty when no such
// folder can be had. QUILLOR_TEMP_DIR names the parent folder (tests).
QString tempFolder();

} // namespace quillor::platform
