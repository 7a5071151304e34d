#pragma once

// A document's text: pdftotext writes it in ISO 8859-2, and the generator
// keeps it in code page 1250 with CR LF line ends beside the run's files.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace quillor::client {

// pdftotext's arguments for one document; both paths are absolute, so a
// document's name can never be read as an option.
QStringList extractionArguments(const QString &pdf, const QString &text);

// The texts of a PDF's pages from one pdftotext pass over the whole file,
// with the options of the per-document calls. pdftotext ends every page with
// a form feed and reads each page on its own, so the texts of pages
// first..last, form feeds included, are byte for byte what it writes for a
// document made of those pages.
struct PageTexts
{
    QList<QByteArray> pages; // page 1 first, each ending with its form feed
    QString error;           // why there are none: the tool failed, or its pages do not add up
    bool ok() const { return error.isEmpty(); }
    QByteArray document(int first, int last) const;
};
PageTexts readPageTexts(const QString &pdftotext, const QString &toolsFolder, const QString &pdf, int pageCount,
                        int limitMs, const std::function<bool()> &stop = {});

// Writes the text of a document of pages first..last where its own
// pdftotext call would have written it; false when it could not.
bool writeDocumentText(const PageTexts &texts, int first, int last, const QString &path);

// Converts the text file in place to code page 1250 with CR LF line ends.
// False when it cannot be read or written; the file is then as it was.
bool convertTextFile(const QString &path);

} // namespace quillor::client
