#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillor {

// The subject and the declared charset of every mail the server sends,
// document mails and administrator notices alike.
inline constexpr char kMailSubject[] = "Komunikat z systemu Quillor Orvane.";
inline constexpr char kMailCharset[] = "iso-8859-2";

// How the text part travels. The caller chooses: quoted-printable keeps
// Polish letters intact through any mail server; 7bit declares plain ASCII.
enum class TransferEncoding { SevenBit, EightBit, QuotedPrintable };

// One mail as the server composes it. Recipients go in the envelope only
// unless `to` names them for a To header.
struct MimeMessage
{
    QString from;      // the From header, as MailboxHeader makes it
    QString sender;    // the Sender header; empty for none
    QStringList to;    // the To header; empty for none
    QString subject;
    QString charset = QString::fromLatin1(kMailCharset);
    TransferEncoding encoding = TransferEncoding::QuotedPrintable;
    QString body;
    // Files sent as base64 attachments named after their files, in order.
    QStringList attachments;
};

// The header form of a sender: a double quote, the name, a double quote, a
// space and the address in angle brackets; a name outside ASCII becomes an
// encoded word, which cannot stand inside quotes.
QString MailboxHeader(const QString &name, const QString &address, const QString &charset);

// The address of a recipient line that may hold a display name with the
// address in angle brackets; the trimmed line otherwise.
QString MailAddress(const QString &line);

// Text in a mail charset: "iso-8859-2", "windows-1250", "utf-8" or
// "us-ascii" (anything else is written as windows-1250, the system's own).
QByteArray EncodeCharset(const QString &text, const QString &charset);
QByteArray QuotedPrintable(const QByteArray &bytes);

// The whole message, headers and body with CR LF line ends, ready for DATA:
// a single text/plain part without attachments, multipart/mixed with them.
// False, with the reason, when an attachment cannot be read.
bool ComposeMime(const MimeMessage &message, QByteArray *out, QString *error = nullptr);

} // namespace quillor
