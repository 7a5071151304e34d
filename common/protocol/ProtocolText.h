#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillor::protocol {

// The keywords of the service protocol as they stand, unscrambled, at the
// beginning of a message. A receiver compares the first bytes of a message
// with them, case-sensitively, in its own fixed order.
inline constexpr char kGreeting[] = "Quillor Server";
inline constexpr char kAskDatabase[] = "__X__";
inline constexpr char kDatabaseAnswer[] = "__Y__";
inline constexpr char kGetParams[] = "GETPARAMS";
inline constexpr char kParamsAnswer[] = "RETRPARAMS";
inline constexpr char kSaveParams[] = "SAVEPARAMS";
inline constexpr char kSaveAnswer[] = "SAVEPARAMS_";
inline constexpr char kSaveOk[] = "SAVEPARAMS_OK";
inline constexpr char kGetLog[] = "GETLOG";
inline constexpr char kLogAnswer[] = "RETRLOG";
inline constexpr char kShutdown[] = "SHUTDOWN";
inline constexpr char kBadCommand[] = "BADCOMMAND";

inline constexpr int kFieldCount = 13;
// Bodies of SAVEPARAMS and RETRPARAMS are read up to this many characters.
inline constexpr int kBodyLimit = 9999;
// The tail of the log a GETLOG answer carries.
inline constexpr qint64 kLogTailBytes = 6000;

inline constexpr char kDefaultHost[] = "127.0.0.1";
inline constexpr char kDefaultPort[] = "3051";

// What the server sends on every accepted connection: the scrambled greeting
// followed by a plain CR LF.
QByteArray greetingBytes();

bool startsWith(const QByteArray &message, const char *keyword);

// A request of a client: the keyword standing whole, followed by a TAB or
// the end of the message ("SHUTDOWNX" is no SHUTDOWN).
bool isCommand(const QByteArray &message, const char *keyword);

// What follows the keyword and its one separator, at most `limit` characters
// (all of it for a negative limit), as text.
QString BodyAfter(const QByteArray &message, const char *keyword, qsizetype limit = -1);

// Splits a body into `count` fields at TAB characters: a field ends at the
// next TAB, missing fields are empty, whatever follows the last field is
// ignored. The text after each TAB is cut to `restLimit` characters, and a
// field with no TAB after it to `lastLimit`.
QStringList SplitFields(QString body, int count, int restLimit, int lastLimit);

// The fields joined as a message body, each preceded by a TAB.
QString JoinFields(const QStringList &fields);

// The GETLOG text: the whole file when it has at most 6,000 bytes; else its
// last 6,000 bytes without the line the cut split (up to and including its CR
// and an LF right after it), so that no cut line is shown. An unreadable file
// gives empty text.
QByteArray ReadLogTail(const QString &path);

// Messages whose whole form is fixed, so that a receiver knows them complete
// as soon as their bytes are there; every other message is taken whole after
// a quiet gap or at the end of the stream (see MessageReader). `plain` is the
// unscrambled form of everything received since the last message.
bool IsWholeMessage(const QByteArray &plain);

// The TABs a message with structure holds at least when it is whole: 13 for
// "SAVEPARAMS" and "RETRPARAMS" (the one after the keyword and those between
// the thirteen fields), 3 for "__Y__"; 0 for any other message. A beginning
// that is still part of such a keyword and its separator counts as that
// message, so that a piece cut inside the keyword waits as well.
int RequiredTabs(QByteArrayView plain);

// The fixed error text of a failed save, sent after "SAVEPARAMS_".
QString SaveFailedText();

// The "QuillorServer" value of a client's settings file (host, colon, port),
// as the workstation program and the terminal read it: blanks around it are
// removed, a missing host gives "127.0.0.1", a missing port "3051", a value
// without a colon is the host, one beginning with a colon keeps the default
// host. `hostLimit` cuts a host without a colon (the workstation keeps 98
// characters of it); a negative limit keeps it whole.
struct ServerAddress
{
    QString host;
    QString port;
};
ServerAddress ParseServerAddress(const QString &value, int hostLimit = -1);

} // namespace quillor::protocol
