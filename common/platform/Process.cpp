#include "common/platform/Process.h"

#include "common/platform/Clock.h"
#include "common/platform/LocalWait.h"

#include <QProcessEnvironment>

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

namespace {

// The clerk sees a few lines; a chatty program is not kept whole in memory.
constexpr qsizetype kOutputKept = 64 * 1024;

} // namespace

ChildProcess::ChildProcess(QObject *parent) : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
        m_output += m_process.readAllStandardOutput();
        if (m_output.size() > kOutputKept)
            m_output.remove(0, m_output.size() - kOutputKept);
    });
    connect(&m_process, &QProcess::finished, this, &ChildProcess::finished);
}

ChildProcess::~ChildProcess()
{
    if (!isRunning())
        return;
    m_process.disconnect(this);
    m_process.terminate();
    if (!m_process.waitForFinished(kEndGraceMs)) {
        m_process.kill();
        m_process.waitForFinished(kEndGraceMs);
    }
}

bool ChildProcess::start(const QString &program, const QStringList &arguments, const QString &workingFolder,
                         const QMap<QString, QString> &environment)
{
    if (isRunning())
        return false;
    m_output.clear();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(workingFolder);
    m_process.start(program, arguments);
    return m_process.waitForStarted(10000);
}

void ChildProcess::end(Clock &clock)
{
    if (!isRunning())
        return;
    m_process.terminate();
    clock.callAfter(kEndGraceMs, this, [this] {
        if (isRunning())
            m_process.kill();
    });
}

QStringList ChildProcess::lastLines(int count) const
{
    QStringList lines;
    for (const QByteArray &line : m_output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            lines << text;
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

} // namespace quillor::platform
