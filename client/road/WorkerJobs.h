#pragma once

// The three jobs a generator worker runs, each one outside program at a time:
// a page's keyword check, the merge of a document's pages and the stamping of
// a watermark. Every name that comes from outside reaches the tools as an
// absolute path in an argument list, so no file name can act as an option.

#include <QByteArray>
#include <QString>

namespace quillor::client {

// The tools and the folder a worker works with.
struct WorkerTools
{
    QString folder;    // the run's source folder
    QString pdftotext; // full paths of the carried tools
    QString pdftk;
    QString toolsFolder; // where pdftotext finds its configuration
};

// The limit of each page check, merge or stamping: 0.0028 days.
inline constexpr int kJobLimitMs = 241920;

// +page when the page's text holds `keyword` (bytes in ISO 8859-2, case
// sensitive), -page when it does not, 0 when no text came out.
int PageCheckJob(const WorkerTools &tools, const QByteArray &keyword, int page);

// Merges pages first..last into "pq_<first>.pdf" and removes the page files;
// false (the pages stay as they are) when a page is missing or pdftk fails.
bool MergeJob(const WorkerTools &tools, int first, int last);

// The name of the document's stand-in while it is being stamped. It is not a
// "*.pdf" name, so no document of the folder can ever carry it.
QString stampingName(int workerNumber);

// Lays "h2omark.tmp" of the folder under every page of the document; false
// when that failed, and the document is then back unchanged under its name.
bool WatermarkJob(const WorkerTools &tools, const QString &name, int workerNumber);

} // namespace quillor::client
