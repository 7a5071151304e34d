#include "server/worker/ServerConfig.h"

#include "common/InstallSettings.h"
#include "common/passwd.h"
#include "common/protocol/ProtocolText.h"
#include "common/text/Cp1250.h"
#include "common/text/SettingsFile.h"

#include <QFile>
#include <QSaveFile>

namespace quillor {

namespace {

constexpr char kStars[] = "*********************************************";
constexpr qsizetype kStarsLength = sizeof kStars - 1;
// The protected form is recognised by the asterisk line standing after the
// head; one within the first 20 characters belongs to a plain file.
constexpr qsizetype kProtectedFrom = 20;

QString ListenerPort(const QString &value, const QString &current)
{
    const qsizetype colon = value.indexOf(u':');
    if (colon < 0)
        return current;
    const QString rest = value.mid(colon + 1, 99);
    if (rest.isEmpty())
        return current;
    const qsizetype further = rest.indexOf(u':');
    return (further < 0 ? rest : rest.mid(further + 1)).left(9);
}

// Where the scrambled block of a protected file begins: after the first
// asterisk line and the marker lines right after it (the banner and the second
// asterisk line, both beginning with an asterisk). The markers are looked for
// in the plain head only: the block may hold any bytes, runs of asterisks
// among them, and it begins with the scrambled "D" of its first key.
qsizetype BlockStart(const QByteArray &text)
{
    qsizetype at = text.indexOf(kStars);
    if (at < 0)
        return text.size();
    at += kStarsLength + 2;
    while (at < text.size() && text[at] == '*') {
        const qsizetype lineEnd = text.indexOf('\n', at);
        at = lineEnd < 0 ? text.size() : lineEnd + 1;
    }
    return std::min(at, text.size());
}

// The scrambled block of a protected file, unscrambled into its lines. The
// whole block is read, so that every value the server saved loads back. False
// when no block follows the marker lines (or the file cannot be read again):
// the file's own lines then stay in use.
bool ProtectedLines(const QString &path, QStringList *lines)
{
    QByteArray text;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    const QByteArray block = text.mid(BlockStart(text));
    if (block.isEmpty())
        return false;
    lines->clear();
    for (const QByteArray &line : splitLines(Unscramble(block)))
        lines->append(fromCp1250(line));
    return true;
}

// A value with a line break would stand in the block as lines of its own,
// keys and values that the next start would load, so such a save is refused.
// The key of the first value that holds one, or an empty text.
QString KeyWithLineBreak(const QStringList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values[i].contains(u'\r') || values[i].contains(u'\n'))
            return ServerConfig::Keys().value(i);
    }
    return {};
}

} // namespace

const QStringList &ServerConfig::Keys()
{
    static const QStringList keys = {
        "Database",      "DBUser",        "DBPassword",    "SMTPServer",      "SMTPUser",
        "SMTPPassword",  "SMTPFromName",  "SMTPFrom",      "AdmSMTPServer",   "AdmSMTPUser",
        "AdmSMTPPassword", "AdmSMTPFromName", "AdmSMTPFrom",
    };
    return keys;
}

TMailInfoData ServerConfig::documentMail() const
{
    return {values.value(3), values.value(4), values.value(5), values.value(7), values.value(6)};
}

TMailInfoData ServerConfig::adminMail() const
{
    return {values.value(8), values.value(9), values.value(10), values.value(12), values.value(11)};
}

bool ServerConfig::Load(const QString &path, const QString &defaultDbPassword, ServerConfig *out)
{
    bool ok = false;
    SettingsFile file = SettingsFile::read(path, &ok);
    if (!ok)
        return false;

    ServerConfig config;
    config.readAsUtf8 = file.readAsUtf8;
    config.port = ListenerPort(file.value(u"QuillorServer"), config.port);

    if (file.lines.join(QStringLiteral("\r\n")).indexOf(QLatin1String(kStars)) >= kProtectedFrom)
        ProtectedLines(path, &file.lines);

    for (const QString &key : Keys())
        config.values.append(file.value(key));
    if (config.values[1].isEmpty())
        config.values[1] = QString::fromLatin1(kDefaultUser);
    if (config.values[2].isEmpty()) {
        config.values[2] = defaultDbPassword;
        config.missingDefaultPassword = defaultDbPassword.isEmpty();
    }
    *out = config;
    return true;
}

bool ServerConfig::Load(const QString &path, ServerConfig *out)
{
    return Load(path, InstallSettings::value(InstallSettings::DefaultDbPassword), out);
}

QByteArray ProtectedConfigBytes(const QString &port, const QStringList &values)
{
    QByteArray block;
    for (qsizetype i = 0; i < ServerConfig::Keys().size(); ++i)
        block += toCp1250(ServerConfig::Keys()[i] + u'=' + values.value(i)) + "\r\n";

    QByteArray bytes = "QuillorServer=127.0.0.1:" + toCp1250(port) + "\r\n\r\n\r\n";
    bytes += QByteArray(kStars) + "\r\n";
    bytes += toCp1250(u"********NIE ZMIENIAJ PONIŻEJ TEJ LINII*******") + "\r\n";
    bytes += QByteArray(kStars) + "\r\n";
    return bytes + Scramble(block);
}

QStringList SplitSaveBody(const QString &body)
{
    return protocol::SplitFields(body, protocol::kFieldCount, protocol::kBodyLimit, protocol::kBodyLimit - 1);
}

QString SaveParams(const QString &path, const QString &port, const QString &body,
                   const std::function<void(const QString &)> &notice)
{
    // Fewer values would save empty ones in place of the missing (an empty
    // database, password and mail server at the next start), more would be
    // dropped: only a whole save is taken.
    const qsizetype fields = body.isEmpty() ? 0 : body.count(u'\t') + 1;
    if (fields != protocol::kFieldCount) {
        const QString refused = protocol::SaveFailedText()
            + QStringLiteral(" Polecenie SAVEPARAMS musi zawierać dokładnie %1 pól, a zawiera %2.")
                  .arg(protocol::kFieldCount)
                  .arg(fields);
        notice(refused);
        return QString::fromLatin1(protocol::kSaveAnswer) + refused;
    }
    const QStringList values = SplitSaveBody(body);
    const QString brokenKey = KeyWithLineBreak(values);
    if (!brokenKey.isEmpty()) {
        const QString refused = protocol::SaveFailedText()
            + QStringLiteral(" Wartość pola %1 zawiera znak końca wiersza.").arg(brokenKey);
        notice(refused);
        return QString::fromLatin1(protocol::kSaveAnswer) + refused;
    }
    const QByteArray bytes = ProtectedConfigBytes(port, values);
    QSaveFile file(path);
    // An installed server may rewrite its file in /etc/quillor but not create
    // files beside it; there the file is rewritten in place.
    file.setDirectWriteFallback(true);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
        notice(QStringLiteral("Zapisano nową wersję parametrów startowych serwera."));
        return QString::fromLatin1(protocol::kSaveOk);
    }
    const QString failed = protocol::SaveFailedText();
    notice(failed);
    return QString::fromLatin1(protocol::kSaveAnswer) + failed;
}

} // namespace quillor
