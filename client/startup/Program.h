#pragma once

#include <QString>

#include <functional>

namespace quillor::client {

// Ending and restarting the program go through here, so that the windows that
// decide it can be driven in a test without the test process ending.
struct ProgramControl
{
    // Ends the program once the running handler returns.
    std::function<void()> terminate;
    // Starts the program's own executable anew, without arguments.
    std::function<bool()> restart;
    // Set once the end was asked for; the steps that follow check it.
    bool terminating = false;
};

ProgramControl &programControl();
void terminateProgram();
bool restartProgram();
bool programTerminating();

// The settings file beside the executable ("quillor-client.ini"), or
// QUILLOR_CLIENT_INI for tests.
QString clientSettingsPath();

// Where the auxiliary tools live: beside the executable, or the per-user tools
// folder when the program folder is not writable; QUILLOR_TOOLS_DIR in tests.
QString toolsFolder();

} // namespace quillor::client
