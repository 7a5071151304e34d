#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

namespace quillor {

// The pieces of one document mail that need no connection: the attachment
// files and the envelope recipients. The worker's compose and send steps put
// them together with the MIME composition and the SMTP client.

// The two attachment files of a mail. Every document of one day uses the same
// two names, so the files of one mail are removed before the next is composed.
struct MailAttachments
{
    QString pdfPath;
    QString sigPath;
};

// "Quillor_" + date + ".pdf" and ".sig" in the folder. The date is the local
// date in the short date format; every character of it that cannot stand in a
// file name on any of the systems the files may be copied to (".", "/", "\",
// ":" and the like) becomes "-", so 17.05.2006 gives Quillor_17-05-2006.pdf.
MailAttachments MailAttachmentFiles(const QString &folder, const QString &shortDate);

// Writes the PDF and the signature of a stored BINVERSION value into the two
// files, replacing older ones. Either both files are written or neither is
// left behind: a value that holds less PDF than its length field announces is
// ShortValue (the document itself is broken), a file that cannot be written
// WriteFailed (the folder is), with the reason in `error`. The value is
// copied piece by piece, so a large document never sits whole in memory.
enum class AttachmentResult { Written, ShortValue, WriteFailed };
AttachmentResult WriteMailAttachments(QIODevice &binVersion, const MailAttachments &files,
                                      QString *error = nullptr);
AttachmentResult WriteMailAttachments(const QByteArray &binVersion, const MailAttachments &files,
                                      QString *error = nullptr);

// Removes both files; a file that is not there is no error.
void DeleteMailAttachments(const MailAttachments &files);

// The envelope recipients of a MAIL value: one per line, each trimmed, blank
// lines left out; of "Name <address>" only the address goes to the server.
QStringList MailRecipients(const QString &mail);

} // namespace quillor
