#include "common/platform/Process.h"

#include "common/platform/LocalWait.h"

#include <QProcess>

namespace quillor::platform {

ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs,
                         const QString &workingFolder, const std::function<bool()> &stop)
{
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());

    bool ended = false;
    QObject::connect(&process, &QProcess::finished, &process, [&] { ended = true; });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            ended = true;
    });

    process.start();
    const QDeadlineTimer limit(timeoutMs);
    if (process.state() != QProcess::NotRunning)
        result.timedOut = !waitUntil([&] { return ended || (stop && stop()); }, limit);
    result.started = process.error() != QProcess::FailedToStart;
    if (!ended && !result.timedOut && stop && stop()) {
        process.kill();
        process.waitForFinished(5000);
        result.errorText = QStringLiteral("%1: stopped").arg(program);
    } else if (result.timedOut) {
        process.kill();
        process.waitForFinished(5000);
        result.errorText = QStringLiteral("%1: time limit of %2 ms reached").arg(program).arg(timeoutMs);
    } else if (!result.started) {
        result.errorText = process.errorString();
    } else {
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        result.exitCode = process.exitCode();
        if (result.crashed)
            result.errorText = process.errorString();
    }
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

bool startDetached(const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    return QProcess::startDetached(program, arguments, workingFolder);
}

} // namespace quillor::platform
