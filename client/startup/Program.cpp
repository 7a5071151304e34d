#include "client/startup/Program.h"

#include "common/InstallPaths.h"
#include "common/platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillor::client {

ProgramControl &programControl()
{
    static ProgramControl control{
        [] { QCoreApplication::exit(0); },
        [] { return platform::startDetached(QCoreApplication::applicationFilePath()); },
    };
    return control;
}

void setApplicationTitle()
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillor"));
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
    // Named, not taken from the running executable: the signing tool beside
    // the workstation reads the same file.
    const QString path = qEnvironmentVariable("QUILLOR_CLIENT_INI");
    if (!path.isEmpty())
        return path;
    const QString found = besideExecutableOr(QStringLiteral("quillor-client.ini"), userConfigFolder());
    // The settings dialog of an installed workstation writes the user's own
    // file, into a folder that may not be there yet.
    QDir().mkpath(QFileInfo(found).absolutePath());
    return found;
}

QString toolsFolder()
{
    const QString fixed = qEnvironmentVariable("QUILLOR_TOOLS_DIR");
    if (!fixed.isEmpty())
        return fixed;
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (!programFolderIsInstalled() && QFileInfo(programFolder).isWritable())
        return programFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Orvane/Quillor/tools");
}

} // namespace quillor::client
