#include "client/road/WorkerJobs.h"

#include "client/road/PageGrouping.h"
#include "common/platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <optional>

namespace quillor::client {

namespace {

// Files of a page that another process may still hold get a few retries,
// not an endless loop.
constexpr int kFileRetries = 100;
constexpr int kReadRetryMs = 10;
constexpr int kDeleteRetryMs = 50;

bool removeRetrying(const QString &path)
{
    for (int i = 0; i < kFileRetries; ++i) {
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return true;
        QThread::msleep(kDeleteRetryMs);
    }
    return false;
}

std::optional<QByteArray> readRetrying(const QString &path)
{
    for (int i = 0; i < kFileRetries; ++i) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
        QThread::msleep(kReadRetryMs);
    }
    return std::nullopt;
}

} // namespace

int PageCheckJob(const WorkerTools &tools, const QByteArray &keyword, int page)
{
    const QDir folder(tools.folder);
    const QString pdf = folder.absoluteFilePath(pageFileName(page));
    const QString text = pdf.left(pdf.size() - 3) + QStringLiteral("txt");
    QFile::remove(text);
    platform::runProcess(tools.pdftotext, {QStringLiteral("-enc"), QStringLiteral("Latin2"), pdf, text}, kJobLimitMs,
                         tools.toolsFolder);
    if (!QFileInfo::exists(text))
        return 0;
    const std::optional<QByteArray> bytes = readRetrying(text);
    removeRetrying(text);
    if (!bytes)
        return 0;
    return bytes->contains(keyword) ? page : -page;
}

bool MergeJob(const WorkerTools &tools, int first, int last)
{
    const QDir folder(tools.folder);
    QStringList pages;
    for (int p = first; p <= last; ++p) {
        const QString page = folder.absoluteFilePath(pageFileName(p));
        if (!QFileInfo::exists(page))
            return false;
        pages << page;
    }
    const QString merged = folder.absoluteFilePath(mergedFileName(first));
    QFile::remove(merged);
    const platform::ProcessResult run = platform::runProcess(
        tools.pdftk, pages + QStringList{QStringLiteral("cat"), QStringLiteral("output"), merged}, kJobLimitMs,
        tools.folder);
    if (!run.succeeded() || !QFileInfo::exists(merged)) {
        // Half a document beside its pages would be found as one more document.
        QFile::remove(merged);
        return false;
    }
    bool removed = true;
    for (const QString &page : pages)
        removed = removeRetrying(page) && removed;
    return removed;
}

QString stampingName(int workerNumber)
{
    return QStringLiteral("~stamp%1.tmp").arg(workerNumber);
}

bool WatermarkJob(const WorkerTools &tools, const QString &name, int workerNumber)
{
    const QDir folder(tools.folder);
    const QString document = folder.absoluteFilePath(name);
    const QString standIn = folder.absoluteFilePath(stampingName(workerNumber));
    QFile::remove(standIn);
    if (!QFile::rename(document, standIn))
        return false;
    const platform::ProcessResult run = platform::runProcess(
        tools.pdftk,
        {standIn, QStringLiteral("background"), folder.absoluteFilePath(QStringLiteral("h2omark.tmp")),
         QStringLiteral("output"), document},
        kJobLimitMs, tools.folder);
    if (run.succeeded() && QFileInfo::exists(document)) {
        QFile::remove(standIn);
        return true;
    }
    QFile::remove(document); // whatever pdftk left half-written
    QFile::rename(standIn, document);
    return false;
}

} // namespace quillor::client
