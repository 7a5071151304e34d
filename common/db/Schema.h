#pragma once

#include <QString>
#include <QStringList>

namespace quillor::db {

class Database;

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

// What upgradeDatabase did, for its closing words.
struct UpgradeReport
{
    int symbolsMerged = 0;     // symbols that had more than one customer row
    int customersMerged = 0;   // rows merged onto the newest of their symbol
    int skipsKept = 0;         // of them: skipped addresses kept as rows without a symbol
    int blankSymbols = 0;      // blank symbols turned into none
    QStringList created;       // tables, indexes and other objects the schema added
    int documentsHashed = 0;   // stored documents given their fingerprint
};

// Brings a database made by an earlier schema to this one, keeping every row:
// customers that share a symbol (as the lookups compare it) are merged onto
// the newest visible row, the documents of the others following it (a
// skipped address of another row is kept as a row without a symbol, so that
// the clerk's choice holds); blank symbols become none; what the schema has
// and the database lacks is created, and existing triggers take the schema's
// text; a table added this way is granted to every user that may write
// ED_DOCS; stored documents without a fingerprint get one. Running it again
// changes nothing. `connection` is the database's, as its owner or SYSDBA.
// Throws DbError.
UpgradeReport upgradeDatabase(Database &connection);

// A database user of a Firebird server that the programs connect as in place
// of SYSDBA. The name is a plain identifier (a letter, then letters, digits,
// "_" or "$"; at most 31), so that it never changes what a statement does.
bool isPlainUserName(const QString &user);

// Lets `user` do what the programs do and nothing more: read and write every
// table, run every procedure and take values of every generator of the
// database; with a password the user is first made on the server (or its
// password changed). `connection` is the database's, as its owner or SYSDBA.
// Throws DbError with a clear text for a bad name or a refused statement.
void grantProgramRights(Database &connection, const QString &user, const QString &password = {});

} // namespace quillor::db
