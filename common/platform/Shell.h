#pragma once

#include <QString>

namespace quillor::platform {

// Opens a file with the desktop's program for its type, or a web address in
// the browser ("open" of the Windows shell). False when nothing could open it.
bool shellOpen(const QString &fileOrUrl);

} // namespace quillor::platform
