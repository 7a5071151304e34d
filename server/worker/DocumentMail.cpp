#include "server/worker/DocumentMail.h"

#include "common/BinVersion.h"
#include "common/text/Cp1250.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace quillor {

namespace {

bool isUnsafeInFileName(QChar c)
{
    static const QString unsafe = QStringLiteral("./\\:*?\"<>|");
    return c.unicode() < 0x20 || unsafe.contains(c);
}

bool writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(bytes) != bytes.size() || !f.flush()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), f.errorString());
        return false;
    }
    return true;
}

} // namespace

MailAttachments MailAttachmentFiles(const QString &folder, const QString &shortDate)
{
    QString date = shortDate;
    for (QChar &c : date) {
        if (isUnsafeInFileName(c))
            c = QLatin1Char('-');
    }
    const QDir dir(folder);
    return {dir.filePath(QStringLiteral("Quillor_%1.pdf").arg(date)),
            dir.filePath(QStringLiteral("Quillor_%1.sig").arg(date))};
}

bool WriteMailAttachments(const QByteArray &binVersion, const MailAttachments &files,
                          QString *error)
{
    DeleteMailAttachments(files);
    const std::optional<BinVersion> parts = UnpackBinVersion(binVersion);
    if (!parts) {
        if (error)
            *error = QStringLiteral("the stored document is shorter than its PDF length");
        return false;
    }
    if (!writeWhole(files.pdfPath, parts->pdf, error)
        || !writeWhole(files.sigPath, parts->signature, error)) {
        DeleteMailAttachments(files);
        return false;
    }
    return true;
}

void DeleteMailAttachments(const MailAttachments &files)
{
    QFile::remove(files.pdfPath);
    QFile::remove(files.sigPath);
}

QStringList MailRecipients(const QString &mail)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList out;
    for (const QString &raw : mail.split(lineEnd)) {
        QString line = raw.trimmed();
        const qsizetype open = line.lastIndexOf(QLatin1Char('<'));
        const qsizetype close = line.lastIndexOf(QLatin1Char('>'));
        if (open >= 0 && close > open)
            line = line.mid(open + 1, close - open - 1).trimmed();
        if (!line.isEmpty())
            out.append(line);
    }
    return out;
}

QString MailSenderText(const QString &name, const QString &address)
{
    return QStringLiteral("\"%1\" <%2>").arg(name, address);
}

QByteArray MailBodyLatin2(const QString &text)
{
    return Cp1250ToLatin2(toCp1250(text.trimmed()));
}

} // namespace quillor
