#pragma once

namespace quillor::client {

// Proves that a Firebird client library can be loaded: the system's
// libfbclient.so.2, then libgds.so, then the copy shipped beside the program,
// written into the current folder first. False when none loads.
bool CheckClientLibrary();

} // namespace quillor::client
