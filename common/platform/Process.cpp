#include "common/platform/Process.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace quillor::platform {

ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs,
                         const QString &workingFolder)
{
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());

    QEventLoop wait;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&process, &QProcess::finished, &wait, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &wait, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            wait.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &wait, [&] {
        result.timedOut = true;
        wait.quit();
    });

    process.start();
    limit.start(timeoutMs);
    if (process.state() != QProcess::NotRunning)
        wait.exec();
    result.started = process.error() != QProcess::FailedToStart;
    if (result.timedOut) {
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
