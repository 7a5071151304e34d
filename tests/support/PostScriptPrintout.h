#pragma once

// What a PDF printer driven by PostScript makes of an invoice: Helvetica
// re-encoded to ISO 8859-2 and the lines shown in the order the program
// sends them, which need not be the page's reading order. ps2pdf turns it
// into the PDF.

#include <QList>
#include <QString>

namespace quillor::test {

struct PrintedLine
{
    int y = 0; // points from the bottom of the page
    QString text;
};

// False when ps2pdf failed.
bool writePostScriptPrintout(const QString &pdf, const QList<QList<PrintedLine>> &pages);

} // namespace quillor::test
