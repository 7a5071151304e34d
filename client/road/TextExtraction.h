#pragma once

// A document's text: pdftotext writes it in ISO 8859-2, and the generator
// keeps it in code page 1250 with CR LF line ends beside the run's files.

#include <QString>
#include <QStringList>

namespace quillor::client {

// pdftotext's arguments for one document; both paths are absolute, so a
// document's name can never be read as an option.
QStringList extractionArguments(const QString &pdf, const QString &text);

// Converts the text file in place to code page 1250 with CR LF line ends.
// False when it cannot be read or written; the file is then as it was.
bool convertTextFile(const QString &path);

} // namespace quillor::client
