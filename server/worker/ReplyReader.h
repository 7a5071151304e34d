#pragma once

// The replies of the line protocols the server speaks (SMTP, FTP), split out of
// what a control connection delivers, for both clients alike.

#include <QByteArray>
#include <QList>

namespace quillor {

// One reply: its three-digit code and its text, the lines of a reply of
// several lines joined by "\n", each as the server sent it.
struct ProtocolReply
{
    int code = 0;
    QByteArray text;
};

// A reply is a line "ddd text"; one of several lines starts "ddd-" and ends
// at a line "ddd " with the same code, and the lines between may carry any
// text. Lines end in LF or CR LF; lines before a reply that carry no code
// are not replies and are skipped.
class ReplyReader
{
public:
    // A line longer than this is no protocol reply; it would only grow the buffer.
    static constexpr qsizetype kMaxLine = 64 * 1024;

    // Takes what arrived; false when an unfinished line has grown past the
    // limit, after which the connection should be dropped.
    bool feed(const QByteArray &bytes);
    bool hasReply() const { return !m_replies.isEmpty(); }
    ProtocolReply take() { return m_replies.takeFirst(); }
    // Forgets the complete replies, which answer earlier requests.
    void skipReplies() { m_replies.clear(); }
    void clear();

private:
    QByteArray m_buffer;
    QList<ProtocolReply> m_replies;
    int m_multiLineCode = 0;
    QByteArray m_multiLineText;
};

} // namespace quillor
