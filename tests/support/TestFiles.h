#pragma once

#include <QByteArray>
#include <QString>

namespace quillor::test {

// Whole-file reads and writes for checking what a unit left on disk; a file
// that cannot be read gives empty bytes.
QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace quillor::test
