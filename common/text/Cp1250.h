#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace quillor {

// Everything the system stores, writes to files or sends on the wire is 8-bit
// text in code page 1250; inside the programs texts are QString. These are the
// only places where the two meet.
QString fromCp1250(QByteArrayView bytes);
// Characters the code page cannot hold become '?', as the Windows conversion does.
QByteArray toCp1250(QStringView text);

// pdftotext writes ISO 8859-2; six Polish letters sit at other codes there.
QByteArray Latin2ToCp1250(QByteArray bytes);
QByteArray Cp1250ToLatin2(QByteArray bytes);

// The search form of a document text. The stored text and the text typed for a
// full-text search both go through it, so it must stay one table for both.
QByteArray FoldText(QByteArray bytes);

} // namespace quillor
