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

// The application title "Quillor", which the standard error box carries. It
// is the application's name and not a display name of its own: a display name
// is appended to every window's caption on the desktop ("Uwaga — Quillor").
void setApplicationTitle();

void terminateProgram();
bool restartProgram();
bool programTerminating();

// The workstation's settings file "quillor-client.ini" beside the executables
// when it is there, else the user's own (~/.config/quillor), or
// QUILLOR_CLIENT_INI for tests.
QString clientSettingsPath();

// Where the auxiliary tools live: beside the executable, or the per-user tools
// folder when the program folder is not writable or is an installed one under
// /usr; QUILLOR_TOOLS_DIR in tests.
QString toolsFolder();

} // namespace quillor::client
