#include "client/road/TextExtraction.h"

#include "client/road/WorkerJobs.h"

#include "common/platform/Process.h"
#include "common/text/Cp1250.h"
#include "common/text/SettingsFile.h"

#include <QFile>

namespace quillor::client {

namespace {

// The texts are the run's own work files, made again by the next run, so
// they are replaced in one step but not forced to disk: a synchronous write
// for each of a batch's documents would cost more than all the rest.
bool writeReplacing(const QString &path, const QByteArray &bytes)
{
    const QString part = path + QStringLiteral(".part");
    QFile out(part);
    const bool written = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush();
    out.close();
    if (written && replaceFile(part, path))
        return true;
    QFile::remove(part);
    return false;
}

} // namespace

QStringList extractionArguments(const QString &pdf, const QString &text)
{
    return {QStringLiteral("-enc"), QStringLiteral("Latin2"), pdf, text};
}

QByteArray PageTexts::document(int first, int last) const
{
    QByteArray text;
    for (int p = first; p <= last && p <= pages.size(); ++p)
        text += pages[p - 1];
    return text;
}

PageTexts readPageTexts(const QString &pdftotext, const QString &toolsFolder, const QString &pdf, int pageCount,
                        int limitMs, const std::function<bool()> &stop)
{
    PageTexts texts;
    const platform::ProcessResult run =
        platform::runProcess(pdftotext, extractionArguments(pdf, QStringLiteral("-")), limitMs, toolsFolder, stop);
    if (!run.succeeded()) {
        texts.error = run.errorText.isEmpty() ? QString::fromLocal8Bit(run.errors).trimmed() : run.errorText;
        if (texts.error.isEmpty())
            texts.error = QStringLiteral("pdftotext ended with %1").arg(run.exitCode);
        return texts;
    }
    for (qsizetype from = 0; from < run.output.size();) {
        const qsizetype end = run.output.indexOf('\f', from);
        if (end < 0)
            break;
        texts.pages.append(run.output.mid(from, end + 1 - from));
        from = end + 1;
    }
    // A form feed inside a page's own text would shift every page after it.
    if (texts.pages.size() != pageCount || !run.output.endsWith('\f')) {
        texts.error = QStringLiteral("%1 pages of text for %2 pages").arg(texts.pages.size()).arg(pageCount);
        texts.pages.clear();
    }
    return texts;
}

bool writeDocumentText(const PageTexts &texts, int first, int last, const QString &path)
{
    if (!texts.ok() || first < 1 || last < first || last > texts.pages.size())
        return false;
    return writeReplacing(path, texts.document(first, last));
}

bool convertTextFile(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray latin2 = in.readAll();
    in.close();
    QByteArray converted;
    converted.reserve(latin2.size() + latin2.size() / 32);
    for (const QByteArray &line : splitLines(Latin2ToCp1250(latin2)))
        converted += line + "\r\n";
    return writeReplacing(path, converted);
}

} // namespace quillor::client
