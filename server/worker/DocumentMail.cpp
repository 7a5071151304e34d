#include "server/worker/DocumentMail.h"

#include "common/BinVersion.h"
#include "server/worker/MimeMessage.h"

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

AttachmentResult WriteMailAttachments(const QByteArray &binVersion, const MailAttachments &files,
                                      QString *error)
{
    DeleteMailAttachments(files);
    const std::optional<BinVersion> parts = UnpackBinVersion(binVersion);
    if (!parts) {
        if (error)
            *error = QStringLiteral("the stored document is shorter than its PDF length");
        return AttachmentResult::ShortValue;
    }
    if (!writeWhole(files.pdfPath, parts->pdf, error)
        || !writeWhole(files.sigPath, parts->signature, error)) {
        DeleteMailAttachments(files);
        return AttachmentResult::WriteFailed;
    }
    return AttachmentResult::Written;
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
    for (const QString &line : mail.split(lineEnd)) {
        const QString address = MailAddress(line);
        if (!address.isEmpty())
            out.append(address);
    }
    return out;
}

} // namespace quillor
