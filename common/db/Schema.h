#pragma once

#include <QString>
#include <QStringList>

namespace quillor::db {

// The schema and the seed rows, compiled into the library so that no program
// needs the source tree to create a database.
QString schemaScript();
QString seedScript();

// The statements of a script in isql-fb's form: each ends with the current
// terminator (";" unless SET TERM changed it), outside literals and comments.
QStringList splitSqlScript(const QString &script);

// A connection string names a server ("host:path", "inet://...") or, when it
// is a plain path, a file of the embedded engine.
bool isRemoteConnectionString(const QString &connectionString);

// The installed files that become the four rows of BINSY.
struct ToolFiles
{
    QString pdftotext = QStringLiteral("/usr/bin/pdftotext");
    QString pdftk = QStringLiteral("/usr/bin/pdftk");
    QString latin2Map = QStringLiteral("/usr/share/poppler/unicodeMap/Latin2");
};

// The text of the "xpdfrc" row: it names the Latin2 map written beside it.
QByteArray xpdfrcText();

struct CreateOptions
{
    QString connectionString;
    QString user;
    QString password;
    QString adminPassword; // password of user 1 "ADMINISTRATOR"; required
    bool overwrite = false; // drop an existing database first
    ToolFiles tools;
};

// Creates the database, runs the schema and seeds user 0 (reserved, inactive),
// user 1 "ADMINISTRATOR" with HASLO = Scramble(adminPassword), SLOWNIKI row 0
// and the BINSY files 1-4. Throws DbError with a clear text for a missing tool
// file, an existing database (unless overwrite) or a refused connection; a
// database that fails half-way is dropped again.
void createDatabase(const CreateOptions &options);

} // namespace quillor::db
