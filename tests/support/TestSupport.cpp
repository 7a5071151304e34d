#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace quillor::test {

QString sourceDir()
{
    return qEnvironmentVariable("QUILLOR_SOURCE_DIR");
}

QString binDir()
{
    return qEnvironmentVariable("QUILLOR_BIN_DIR");
}

QString fixturePath(const QString &name)
{
    return QDir(sourceDir()).filePath(QStringLiteral("tests/fixtures/") + name);
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace quillor::test
