#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace quillor {

// The subject and the preferred charset of every mail the server sends,
// document mails and administrator notices alike. A text that the preferred
// charset cannot hold (dashes, typographic quotes, the euro sign) goes in
// UTF-8 instead, declared so.
inline constexpr char kMailSubject[] = "Komunikat z systemu Quillor Orvane.";
inline constexpr char kMailCharset[] = "iso-8859-2";
inline constexpr char kMailCharsetUtf8[] = "utf-8";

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
// encoded word (in `charset`, or UTF-8 when that cannot hold it), which
// cannot stand inside quotes.
QString MailboxHeader(const QString &name, const QString &address, const QString &charset);

// The address of a recipient line that may hold a display name with the
// address in angle brackets; the trimmed line otherwise.
QString MailAddress(const QString &line);

// Text in a mail charset: "iso-8859-2", "windows-1250", "utf-8" or
// "us-ascii" (anything else is written as windows-1250, the system's own).
QByteArray EncodeCharset(const QString &text, const QString &charset);
// Whether the charset holds every character of the text.
bool CharsetHolds(const QString &charset, const QString &text);
// `preferred` when it holds the text, UTF-8 otherwise.
QString CharsetFor(const QString &text, const QString &preferred);
QByteArray QuotedPrintable(const QByteArray &bytes);

// A composed message read piece by piece, headers and text first, then each
// attachment in base64 straight from its file, so that a large document never
// sits whole in memory. The pieces end their lines in CR LF.
class MimeStream
{
public:
    explicit MimeStream(MimeMessage message);
    ~MimeStream();
    MimeStream(const MimeStream &) = delete;
    MimeStream &operator=(const MimeStream &) = delete;

    bool atEnd() const { return m_stage == Stage::End; }
    // The next piece; empty at the end and when an attachment cannot be read,
    // which error() then names.
    QByteArray read();
    QString error() const { return m_error; }

private:
    enum class Stage { Head, Attachment, Close, End };

    QByteArray head() const;
    QByteArray nextAttachment();

    MimeMessage m_message;
    QByteArray m_boundary;
    Stage m_stage = Stage::Head;
    qsizetype m_attachment = 0;
    std::unique_ptr<QFile> m_file;
    QString m_error;
};

// The whole message at once (notices, tests): the pieces of a MimeStream.
// False, with the reason, when an attachment cannot be read.
bool ComposeMime(const MimeMessage &message, QByteArray *out, QString *error = nullptr);

} // namespace quillor
