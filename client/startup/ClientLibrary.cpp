#include "client/startup/ClientLibrary.h"

#include "common/db/FirebirdClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace quillor::client {

bool CheckClientLibrary()
{
    if (db::loadFirebirdClient({QStringLiteral("libfbclient.so.2"), QStringLiteral("libgds.so")}))
        return true;
    const QString name = QStringLiteral("libfbclient.so.2");
    const QString carried = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    const QString written = QDir::current().absoluteFilePath(name);
    if (carried != written) {
        QFile::remove(written);
        if (!QFile::copy(carried, written))
            return false;
    }
    return db::loadFirebirdClient({written});
}

} // namespace quillor::client
