#include "client/startup/Program.h"

#include "common/text/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace quillor::client {

ProgramControl &programControl()
{
    static ProgramControl control{
        [] { QCoreApplication::exit(0); },
        [] { return QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); },
    };
    return control;
}

void terminateProgram()
{
    programControl().terminating = true;
    programControl().terminate();
}

bool restartProgram()
{
    return programControl().restart();
}

bool programTerminating()
{
    return programControl().terminating;
}

QString clientSettingsPath()
{
    const QString path = qEnvironmentVariable("QUILLOR_CLIENT_INI");
    return path.isEmpty() ? besideExecutable(QStringLiteral(".ini")) : path;
}

QString toolsFolder()
{
    const QString fixed = qEnvironmentVariable("QUILLOR_TOOLS_DIR");
    if (!fixed.isEmpty())
        return fixed;
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (QFileInfo(programFolder).isWritable())
        return programFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Orvane/Quillor/tools");
}

} // namespace quillor::client
