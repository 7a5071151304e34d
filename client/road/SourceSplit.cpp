#include "client/road/SourceSplit.h"

#include "common/platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillor::client {

QString splitFolderName()
{
    return QStringLiteral(".split");
}

SourceSplit::SourceSplit(const WorkerTools &tools, const QString &sourceName)
    : m_tools(tools), m_source(QDir(tools.folder).absoluteFilePath(sourceName)),
      m_folder(QDir(tools.folder).absoluteFilePath(splitFolderName()))
{
    discard();
    QDir().mkpath(m_folder);
}

SourceSplit::~SourceSplit()
{
    discard();
}

void SourceSplit::discard()
{
    QDir(m_folder).removeRecursively();
}

SourceSplit::Opened SourceSplit::open(int limitMs, const std::function<bool()> &stop)
{
    Opened opened;
    if (m_tools.pdfLibrary) {
        const PdfError refused = pdfPageCount(m_source, opened.pageCount);
        if (refused.isEmpty())
            return opened;
        qWarning("the PDF library refused the printout (%s); pdftk splits it", qUtf8Printable(refused));
    }
    m_inLibrary = false;
    const platform::ProcessResult burst =
        platform::runProcess(m_tools.pdftk, {m_source, QStringLiteral("burst")}, limitMs, m_folder, stop);
    opened.started = burst.started;
    QFile report(QDir(m_folder).filePath(QStringLiteral("doc_data.txt")));
    opened.pageCount = report.open(QIODevice::ReadOnly) ? pageCountOfReport(report.readAll()) : 0;
    for (int p = 1; p <= opened.pageCount && p < kPageLimit && opened.pagesComplete; ++p)
        opened.pagesComplete = QFileInfo::exists(QDir(m_folder).filePath(pageFileName(p)));
    return opened;
}

WorkerTools SourceSplit::workerTools() const
{
    WorkerTools tools = m_tools;
    tools.folder = m_folder;
    tools.source = m_inLibrary ? m_source : QString();
    return tools;
}

bool SourceSplit::finish(const QList<PageRange> &documents)
{
    const QDir split(m_folder);
    const QDir source(m_tools.folder);
    QStringList names;
    if (m_inLibrary) {
        for (const PageRange &range : documents) {
            const QString name = range.first == range.last ? pageFileName(range.first) : mergedFileName(range.first);
            if (!QFileInfo::exists(split.filePath(name))) {
                qWarning("the split's document %s is missing", qUtf8Printable(name));
                return false;
            }
            names << name;
        }
    } else {
        names = split.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }
    // A printout named like one of its documents gives way to it last, so
    // that it is still there should a move before fail.
    const QString printout = QFileInfo(m_source).fileName();
    if (names.removeOne(printout))
        names.append(printout);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!replaceFile(split.filePath(names[i]), source.filePath(names[i]))) {
            qWarning("the split's document %s cannot be moved into the source folder", qUtf8Printable(names[i]));
            while (--i >= 0)
                replaceFile(source.filePath(names[i]), split.filePath(names[i]));
            return false;
        }
    }
    if (!names.contains(printout))
        QFile::remove(m_source);
    discard();
    return true;
}

} // namespace quillor::client
