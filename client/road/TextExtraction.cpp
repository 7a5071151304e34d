#include "client/road/TextExtraction.h"

#include "common/text/Cp1250.h"
#include "common/text/SettingsFile.h"

#include <QFile>
#include <QSaveFile>

namespace quillor::client {

QStringList extractionArguments(const QString &pdf, const QString &text)
{
    return {QStringLiteral("-enc"), QStringLiteral("Latin2"), pdf, text};
}

bool convertTextFile(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray latin2 = in.readAll();
    in.close();
    QByteArray converted;
    converted.reserve(latin2.size() + latin2.size() / 32);
    for (const QByteArray &line : splitLines(Latin2ToCp1250(latin2)))
        converted += line + "\r\n";
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(converted) == converted.size() && out.commit();
}

} // namespace quillor::client
