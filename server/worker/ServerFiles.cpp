#include "server/worker/ServerFiles.h"

#include "common/InstallPaths.h"
#include "common/text/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quillor {

ServerFiles serverFiles()
{
    // Named after the running executable, so that one started under another
    // name keeps files of that name.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString beside = besideExecutable(QStringLiteral(".ini"));
    if (QFileInfo::exists(beside))
        return {beside, besideExecutable(QString()), QCoreApplication::applicationDirPath()};
    return {QDir(configFolder()).filePath(name + QStringLiteral(".ini")), QDir(logFolder()).filePath(name),
            stateFolder()};
}

} // namespace quillor
