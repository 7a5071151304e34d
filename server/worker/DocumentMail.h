#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillor {

// The pieces of one document mail that need no connection: the attachment
// files, the envelope recipients, the sender text and the body. The worker's
// compose and send steps put them together.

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
// files, replacing older ones. A value that holds less PDF than its length
// field announces leaves neither file behind and returns false with the reason.
bool WriteMailAttachments(const QByteArray &binVersion, const MailAttachments &files,
                          QString *error = nullptr);

// Removes both files; a file that is not there is no error.
void DeleteMailAttachments(const MailAttachments &files);

// The envelope recipients of a MAIL value: one per line, each trimmed, blank
// lines left out; of "Name <address>" only the address goes to the server.
QStringList MailRecipients(const QString &mail);

// The From and Sender text: a double quote, the name, a double quote, a space
// and the address in angle brackets.
QString MailSenderText(const QString &name, const QString &address);

// The body as it goes out: the trimmed text in ISO 8859-2, as the mail
// declares it. The database gives code page 1250, in which six Polish letters
// sit at other codes, so without this "ą" and "ś" would arrive as other letters.
QByteArray MailBodyLatin2(const QString &text);

} // namespace quillor
