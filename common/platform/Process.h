#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace quillor::platform {

// The one way both programs start outside programs: a program and its
// arguments as a list, never a command line through a shell.
struct ProcessResult
{
    bool started = false;
    bool timedOut = false; // killed at the time limit
    bool crashed = false;
    int exitCode = -1;
    QByteArray output; // stdout
    QByteArray errors; // stderr
    QString errorText; // why it did not start or end normally

    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
};

// Runs the program hidden and waits at most timeoutMs, letting the calling
// thread's messages run meanwhile, as the system's waits do. A `stop` that
// comes true during the wait (a run cancelled meanwhile) kills the program.
ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs,
                         const QString &workingFolder = {}, const std::function<bool()> &stop = {});

// Starts the program on its own and returns at once; false when it cannot start.
bool startDetached(const QString &program, const QStringList &arguments = {},
                   const QString &workingFolder = {});

} // namespace quillor::platform
