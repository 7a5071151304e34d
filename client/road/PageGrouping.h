#pragma once

// Cutting a split source PDF into documents: which pages begin a document,
// and the pages each document is merged from. The page files are pdftk's
// burst output, "pg_0001.pdf" and on; merged documents are "pq_<first>.pdf".

#include <QByteArray>
#include <QList>
#include <QString>

namespace quillor::client {

// The split's page count must stay below this (merge jobs carry page numbers
// in 16 bits).
inline constexpr int kPageLimit = 32767;

// PageMarks: one byte a page, index = page - 1.
inline constexpr char kMarkUnknown = 0;
inline constexpr char kMarkFirst = 1;
inline constexpr char kMarkNotFirst = static_cast<char>(255);

QString pageFileName(int page);  // "pg_0001.pdf", at least four digits
QString mergedFileName(int firstPage); // "pq_0001.pdf"

// The page count of pdftk's burst report ("NumberOfPages: 7"); 0 when the
// line is missing or holds no number.
int pageCountOfReport(const QByteArray &docData);

// Documents of a fixed length: page p (from 0) begins one when p is a
// multiple of `pagesPerDocument`.
QByteArray fixedLengthMarks(int pageCount, int pagesPerDocument);

// A keyword search's result for one page: +page found, -page not found.
// Returns true when every page is known; the not-first marks are then
// cleared to 0, as the grouping reads only the first-page marks.
bool markPage(QByteArray &marks, int result);

// The marks of a keyword search made on the pages' texts at once (bytes in
// ISO 8859-2, case sensitive): what markPage gives once every page is known.
QByteArray keywordMarks(const QList<QByteArray> &pageTexts, const QByteArray &keyword);

struct PageRange
{
    int first = 0;
    int last = 0;
    bool operator==(const PageRange &) const = default;
};

// The documents of the marked pages, in page order. Page 1 always begins the
// first one, so pages before the first marked page form a document of their own.
QList<PageRange> documentRanges(const QByteArray &marks);

} // namespace quillor::client
