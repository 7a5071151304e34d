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
constexpr qsizetype kBlockLimit = 9999;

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

// The scrambled block of a protected file, unscrambled into its lines. False
// when no block follows the asterisk lines (or the file cannot be read again):
// the file's own lines then stay in use.
bool ProtectedLines(const QString &path, QStringList *lines)
{
    QByteArray text;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    for (qsizetype at; (at = text.indexOf(kStars)) >= 0;)
        text = text.mid(at + kStarsLength + 2, kBlockLimit);
    if (text.isEmpty())
        return false;
    lines->clear();
    for (const QByteArray &line : splitLines(Unscramble(text)))
        lines->append(fromCp1250(line));
    return true;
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
    const QByteArray bytes = ProtectedConfigBytes(port, SplitSaveBody(body));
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
