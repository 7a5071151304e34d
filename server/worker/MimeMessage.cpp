#include "server/worker/MimeMessage.h"

#include "common/text/Cp1250.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocale>
#include <QRandomGenerator>

namespace quillor {

namespace {

bool IsAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// RFC 2047 "Q" encoded word, for header texts outside ASCII.
QByteArray EncodedWord(const QString &text, const QString &charset)
{
    QByteArray out = "=?" + charset.toLatin1() + "?Q?";
    for (const char ch : EncodeCharset(text, charset)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ')
            out += '_';
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += char(c);
        else
            out += '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    return out + "?=";
}

QByteArray HeaderText(const QString &text, const QString &charset)
{
    return IsAscii(text) ? text.toLatin1() : EncodedWord(text, charset);
}

QByteArray WithCrLf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 40);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray Base64Lines(const QByteArray &bytes)
{
    const QByteArray b64 = bytes.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

QByteArray DateHeader(const QDateTime &now)
{
    const int offset = now.offsetFromUtc() / 60;
    const int abs = offset < 0 ? -offset : offset;
    return QLocale::c().toString(now, u"ddd, dd MMM yyyy HH:mm:ss ").toLatin1() + (offset < 0 ? '-' : '+')
        + QByteArray::number(abs / 60).rightJustified(2, '0') + QByteArray::number(abs % 60).rightJustified(2, '0');
}

QByteArray RandomToken()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

QByteArray EncodingName(TransferEncoding e)
{
    switch (e) {
    case TransferEncoding::SevenBit: return "7bit";
    case TransferEncoding::EightBit: return "8bit";
    case TransferEncoding::QuotedPrintable: return "quoted-printable";
    }
    return "7bit";
}

QByteArray TextPart(const MimeMessage &m)
{
    const QByteArray bytes = WithCrLf(EncodeCharset(m.body, m.charset));
    QByteArray part = "Content-Type: text/plain; charset=\"" + m.charset.toLatin1() + "\"\r\n"
        + "Content-Transfer-Encoding: " + EncodingName(m.encoding) + "\r\n\r\n";
    part += m.encoding == TransferEncoding::QuotedPrintable ? QuotedPrintable(bytes) : bytes;
    if (!part.endsWith("\r\n"))
        part += "\r\n";
    return part;
}

} // namespace

QString MailboxHeader(const QString &name, const QString &address, const QString &charset)
{
    if (IsAscii(name))
        return u'"' + name + QStringLiteral("\" <") + address + u'>';
    return QString::fromLatin1(EncodedWord(name, charset)) + QStringLiteral(" <") + address + u'>';
}

QString MailAddress(const QString &line)
{
    const QString t = line.trimmed();
    const qsizetype open = t.lastIndexOf(u'<');
    const qsizetype close = t.indexOf(u'>', open + 1);
    if (open >= 0 && close > open)
        return t.mid(open + 1, close - open - 1).trimmed();
    return t;
}

QByteArray EncodeCharset(const QString &text, const QString &charset)
{
    const QString cs = charset.toLower();
    if (cs == u"iso-8859-2")
        return Cp1250ToLatin2(toCp1250(text));
    if (cs == u"utf-8")
        return text.toUtf8();
    if (cs == u"us-ascii") {
        QByteArray out = toCp1250(text);
        for (char &c : out) {
            if (static_cast<unsigned char>(c) >= 0x80)
                c = '?';
        }
        return out;
    }
    return toCp1250(text);
}

QByteArray QuotedPrintable(const QByteArray &bytes)
{
    QByteArray out;
    const auto lines = bytes.split('\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        QByteArray line = lines[l];
        const bool hadCrLf = l + 1 < lines.size();
        if (hadCrLf && line.endsWith('\r'))
            line.chop(1);
        QByteArray encoded;
        int width = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            const bool last = i + 1 == line.size();
            QByteArray piece;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece = QByteArray(1, char(c));
            else
                piece = '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            if (width + piece.size() > 75) {
                encoded += "=\r\n";
                width = 0;
            }
            encoded += piece;
            width += int(piece.size());
        }
        out += encoded;
        if (hadCrLf)
            out += "\r\n";
    }
    return out;
}

bool ComposeMime(const MimeMessage &m, QByteArray *out, QString *error)
{
    const QByteArray host = QHostInfo::localHostName().toLatin1().isEmpty()
        ? QByteArray("localhost") : QHostInfo::localHostName().toLatin1();
    QByteArray head;
    head += "From: " + HeaderText(m.from, m.charset) + "\r\n";
    if (!m.sender.isEmpty())
        head += "Sender: " + HeaderText(m.sender, m.charset) + "\r\n";
    if (!m.to.isEmpty())
        head += "To: " + HeaderText(m.to.join(QStringLiteral(", ")), m.charset) + "\r\n";
    head += "Subject: " + HeaderText(m.subject, m.charset) + "\r\n";
    head += "Date: " + DateHeader(QDateTime::currentDateTime()) + "\r\n";
    head += "Message-ID: <" + RandomToken() + '.' + RandomToken() + '@' + host + ">\r\n";
    head += "MIME-Version: 1.0\r\n";

    if (m.attachments.isEmpty()) {
        *out = head + TextPart(m);
        return true;
    }

    const QByteArray boundary = "=_QuillorPart_" + RandomToken() + RandomToken();
    QByteArray body = head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n"
        + "This is a multi-part message in MIME format.\r\n\r\n";
    body += "--" + boundary + "\r\n" + TextPart(m);
    for (const QString &path : m.attachments) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = file.errorString() + QStringLiteral(": ") + path;
            return false;
        }
        const QByteArray name = HeaderText(QFileInfo(path).fileName(), m.charset);
        body += "\r\n--" + boundary + "\r\n";
        body += "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n";
        body += "Content-Transfer-Encoding: base64\r\n";
        body += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
        body += Base64Lines(file.readAll());
    }
    body += "\r\n--" + boundary + "--\r\n";
    *out = body;
    return true;
}

} // namespace quillor
