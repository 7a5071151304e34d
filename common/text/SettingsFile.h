#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillor {

// Splits 8-bit text at CR LF, LF or a lone CR; a line end at the very end
// makes no empty last line.
QList<QByteArray> splitLines(QByteArrayView bytes);

// A settings file of key=value lines in code page 1250 with CR LF line ends,
// as both programs keep them beside their executables. Lines that are not
// key=value (comments beginning with ";", blank lines) are kept as they are.
class SettingsFile
{
public:
    QStringList lines;
    // The file was one a text editor saved in UTF-8 (see read); writing it
    // puts it back into the code page.
    bool readAsUtf8 = false;

    // A missing or unreadable file gives an empty list and ok=false. A file
    // that is valid UTF-8 with multi-byte sequences, and whose every letter
    // the code page has, is read as UTF-8 (a byte order mark dropped): a
    // text in the code page with Polish letters is hardly ever valid UTF-8.
    static SettingsFile read(const QString &path, bool *ok = nullptr);

    // Writes through a temporary file renamed over the old one, so an
    // interrupted write never leaves half a file behind.
    bool write(const QString &path, QString *error = nullptr) const;

    // The text after the first "=" of the first line whose key matches,
    // ignoring case as the Windows string lists did; empty when missing.
    QString value(QStringView key) const;
    bool contains(QStringView key) const;
    void setValue(const QString &key, const QString &value);

private:
    qsizetype indexOf(QStringView key) const;
};

// The file beside the running executable with its base name and the given
// extension ("quillor-server" -> "quillor-server.ini").
QString besideExecutable(const QString &extension);

} // namespace quillor
