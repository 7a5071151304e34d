#pragma once

#include <QByteArray>
#include <QString>

namespace quillor::test {

// The source tree and the folder of the built programs, as CTest hands them on.
QString sourceDir();
QString binDir();
QString fixturePath(const QString &name);

// Whole-file helpers: writeFile replaces the file and returns its path (empty
// when it cannot be written); readFile gives empty bytes for a missing file.
QString writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Debian's Python packages (aiosmtpd, pyftpdlib) belong to this interpreter;
// the python3 first on PATH may be another one.
inline constexpr const char *kSystemPython = "/usr/bin/python3";

} // namespace quillor::test
