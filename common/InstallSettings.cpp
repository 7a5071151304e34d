#include "common/InstallSettings.h"

#include "common/text/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>

namespace quillor {

QString InstallSettings::path()
{
    const QString overridden = qEnvironmentVariable("QUILLOR_INSTALL_INI");
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillor-install.ini"));
}

QString InstallSettings::value(const char *key)
{
    return SettingsFile::read(path()).value(QString::fromLatin1(key)).trimmed();
}

} // namespace quillor
