#include "common/text/SettingsFile.h"

#include "common/text/Cp1250.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quillor {

QList<QByteArray> splitLines(QByteArrayView bytes)
{
    QList<QByteArray> out;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        out.append(bytes.sliced(start, i - start).toByteArray());
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        out.append(bytes.sliced(start).toByteArray());
    return out;
}

SettingsFile SettingsFile::read(const QString &path, bool *ok)
{
    SettingsFile file;
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    if (!opened)
        return file;
    for (const QByteArray &line : splitLines(f.readAll()))
        file.lines.append(fromCp1250(line));
    return file;
}

bool SettingsFile::write(const QString &path, QString *error) const
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += toCp1250(line);
        bytes += "\r\n";
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

qsizetype SettingsFile::indexOf(QStringView key) const
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString SettingsFile::value(QStringView key) const
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return {};
    const QString &line = lines[i];
    return line.mid(line.indexOf(u'=') + 1);
}

bool SettingsFile::contains(QStringView key) const
{
    return indexOf(key) >= 0;
}

void SettingsFile::setValue(const QString &key, const QString &value)
{
    const qsizetype i = indexOf(key);
    const QString line = key + u'=' + value;
    if (i < 0)
        lines.append(line);
    else
        lines[i] = line;
}

QString besideExecutable(const QString &extension)
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    return exe.absoluteDir().filePath(exe.completeBaseName() + extension);
}

} // namespace quillor
