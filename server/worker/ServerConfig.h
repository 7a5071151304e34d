#pragma once

#include "server/worker/TMailInfoData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace quillor {

// The server's start parameters, as read once at start from the file beside
// its executable (plain key=value lines, or the protected form the server
// itself writes: a plain head and a scrambled block of the thirteen keys).
class ServerConfig
{
public:
    // The thirteen keys in block order; also the field order of the protocol.
    static const QStringList &Keys();
    static constexpr const char *kDefaultUser = "SYSDBA";

    // The thirteen values with the defaults applied: an empty user is
    // "SYSDBA", an empty password the installation's default database password.
    QStringList values;
    // The listener's port text ("3051" unless the file names another).
    QString port = QStringLiteral("3051");
    // The database password is empty because the installation names no default.
    bool missingDefaultPassword = false;
    // The file was written in UTF-8 by a text editor and read as such.
    bool readAsUtf8 = false;

    QString database() const { return values.value(0); }
    QString dbUser() const { return values.value(1); }
    QString dbPassword() const { return values.value(2); }
    // The account of the document mails and that of the administrator notices.
    TMailInfoData documentMail() const;
    TMailInfoData adminMail() const;

    // Reads the file. False when it cannot be read, which ends the worker.
    // `defaultDbPassword` is what an empty "DBPassword" becomes.
    static bool Load(const QString &path, const QString &defaultDbPassword, ServerConfig *out);
    // The same with the installation's default database password
    // (InstallSettings::DefaultDbPassword).
    static bool Load(const QString &path, ServerConfig *out);
};

// The bytes of the protected form for the given port and values, exactly as
// the server writes them (head, banner, scrambled block, no final line end).
QByteArray ProtectedConfigBytes(const QString &port, const QStringList &values);

// The thirteen values of a SAVEPARAMS body (TAB-separated, in block order).
QStringList SplitSaveBody(const QString &body);

// SAVEPARAMS: writes the protected form through a new file renamed over the
// old one, so that a failed or interrupted save keeps the old file, records
// the notice, and returns the answer for the terminal. A body of other than
// thirteen fields, or a value holding a CR or LF, is refused with a text
// saying why, and the file stays as it was.
// The running server's values are not touched.
QString SaveParams(const QString &path, const QString &port, const QString &body,
                   const std::function<void(const QString &)> &notice);

} // namespace quillor
