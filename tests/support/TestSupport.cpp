#include "tests/support/TestSupport.h"

#include <QDir>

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

} // namespace quillor::test
