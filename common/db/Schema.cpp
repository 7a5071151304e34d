#include "common/db/Schema.h"

#include "common/db/FbInternal.h"
#include "common/db/SchemaScripts.h"
#include "common/DocumentHash.h"
#include "common/passwd.h"
#include "common/text/Cp1250.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace quillor::db {

using namespace detail;

namespace {

// Trigger and procedure bodies use ":name" for their own variables, so the
// script runs as it stands, past the parameter parsing of Query.
void executeImmediate(Transaction &transaction, const QString &sql)
{
    Firebird::IAttachment *att = transaction.database().impl().attachment.get();
    Firebird::ITransaction *tra = transaction.impl().active();
    guarded([&] {
        Status st;
        att->execute(&st, tra, 0, toCp1250(sql).constData(), 3, nullptr, nullptr, nullptr, nullptr);
    });
}

// What the programs do with a table, given to a database user.
const char *const kGrantTable = "grant select, insert, update, delete on table \"%1\" to user %2";

// One statement of a script; its error names it.
void executeScriptStatement(Transaction &tr, const QString &statement)
{
    try {
        executeImmediate(tr, statement);
        // Later statements refer to the objects made by earlier ones.
        tr.commitRetaining();
    } catch (const DbError &e) {
        throw DbError(e.message() + QStringLiteral("\nin statement:\n") + statement, e.sqlCode(), e.gdsCode());
    }
}

void runScript(Database &db, const QString &script)
{
    Transaction tr(db);
    for (const QString &statement : splitSqlScript(script))
        executeScriptStatement(tr, statement);
    tr.commit();
}

void seed(Database &db, const CreateOptions &options)
{
    Transaction tr(db);
    runScript(db, seedScript());

    Query admin(tr, QStringLiteral("insert into SYSUSER (SYSID, NAZWA, OPIS, ISACTIVE, HASLO) "
                                   "values (1, 'ADMINISTRATOR', 'Administrator', 1, :Haslo)"));
    // The login dialog upper-cases what is typed before scrambling it, so the
    // stored form must be that of the upper-cased password, or nobody could log in.
    admin.param(QStringLiteral("Haslo")).setBytes(Scramble(toCp1250(options.adminPassword.toUpper())));
    admin.execute();

    Query bins(tr, QStringLiteral("insert into BINSY (SYSID, NAZWA, BINS) values (:SysID, :Nazwa, :Bins)"));
    auto add = [&](int id, const char *name, auto &&fill) {
        bins.param(QStringLiteral("SysID")).setInt(id);
        bins.param(QStringLiteral("Nazwa")).setText(QLatin1String(name));
        fill(bins.param(QStringLiteral("Bins")));
        bins.execute();
    };
    add(1, "pdftotext", [&](Param p) { p.setBlobFromFile(options.tools.pdftotext); });
    add(2, "pdftk", [&](Param p) { p.setBlobFromFile(options.tools.pdftk); });
    add(3, "xpdfrc", [&](Param p) { p.setBytes(xpdfrcText()); });
    add(4, "Latin2.unicodeMap", [&](Param p) { p.setBlobFromFile(options.tools.latin2Map); });
    tr.commit();
}

void dropQuietly(Database &db)
{
    db.impl().endTransactions();
    db.impl().attachment.endQuietly([](Firebird::IAttachment *a, Firebird::ThrowStatusWrapper *st) { a->dropDatabase(st); });
}

// The rows of a one-column select, without the blanks that pad them. Leading
// blanks stay: a symbol " KL1" is another than "KL1" for its unique index.
QStringList columnOf(Transaction &tr, const QString &sql)
{
    QStringList values;
    Query q(tr, sql);
    q.execute();
    while (q.next()) {
        QString value = q.field(0).toText();
        while (value.endsWith(u' '))
            value.chop(1);
        values << value;
    }
    return values;
}

struct CustomerRow
{
    qint64 id = 0;
    QString mail;
    bool skipped = false;
};

// Rows of one symbol merged onto its newest visible row (else its newest):
// the documents of the others are given that row; an other row that skips an
// address the kept one does not skip stays, without its symbol.
void mergeSymbol(Transaction &tr, const QString &symbol, UpgradeReport &report)
{
    QList<CustomerRow> rows;
    {
        Query q(tr, QStringLiteral("select SYSID, MAIL, SWITCHOFF from ED_KLIENCI where upper(KLIENT)=:Symbol "
                                   "order by SYSVISIBLE desc, SYSWHEN desc nulls last, SYSID desc"));
        q.param(QStringLiteral("Symbol")).setText(symbol);
        q.execute();
        while (q.next())
            rows.append({q.field(0).toInt(), q.field(1).toText().trimmed(), q.field(2).toInt() == 1});
    }
    const CustomerRow &kept = rows.first();
    Query documents(tr, QStringLiteral("update ED_DOCS set KLIENT=:Kept where KLIENT=:Other"));
    Query withoutSymbol(tr, QStringLiteral("update ED_KLIENCI set KLIENT=null where SYSID=:Other"));
    Query remove(tr, QStringLiteral("delete from ED_KLIENCI where SYSID=:Other"));
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const CustomerRow &other = rows[i];
        documents.param(QStringLiteral("Kept")).setInt(kept.id);
        documents.param(QStringLiteral("Other")).setInt(other.id);
        documents.execute();
        // A skip stays unless the kept row skips the same address itself.
        const bool keepSkip =
            other.skipped && !(kept.skipped && other.mail.compare(kept.mail, Qt::CaseInsensitive) == 0);
        Query &step = keepSkip ? withoutSymbol : remove;
        step.param(QStringLiteral("Other")).setInt(other.id);
        step.execute();
        ++report.customersMerged;
        report.skipsKept += keepSkip ? 1 : 0;
    }
    ++report.symbolsMerged;
}

void mergeDuplicateCustomers(Database &db, UpgradeReport &report)
{
    Transaction tr(db);
    const QStringList symbols = columnOf(tr, QStringLiteral("select upper(KLIENT) from ED_KLIENCI where trim(KLIENT)<>'' "
                                                            "group by upper(KLIENT) having count(*) > 1"));
    for (const QString &symbol : symbols)
        mergeSymbol(tr, symbol, report);
    Query blanks(tr, QStringLiteral("update ED_KLIENCI set KLIENT=null where trim(KLIENT)=''"));
    blanks.execute();
    report.blankSymbols = int(blanks.rowsAffected());
    tr.commit();
}

// The catalogue that holds each kind of object the schema creates.
bool objectExists(Transaction &tr, const QString &kind, const QString &name)
{
    static const QHash<QString, QString> lookups = {
        {QStringLiteral("GENERATOR"), QStringLiteral("select 1 from RDB$GENERATORS where RDB$GENERATOR_NAME=:Name")},
        {QStringLiteral("DOMAIN"), QStringLiteral("select 1 from RDB$FIELDS where RDB$FIELD_NAME=:Name")},
        {QStringLiteral("TABLE"), QStringLiteral("select 1 from RDB$RELATIONS where RDB$RELATION_NAME=:Name")},
        {QStringLiteral("INDEX"), QStringLiteral("select 1 from RDB$INDICES where RDB$INDEX_NAME=:Name")},
        {QStringLiteral("TRIGGER"), QStringLiteral("select 1 from RDB$TRIGGERS where RDB$TRIGGER_NAME=:Name")},
        {QStringLiteral("PROCEDURE"), QStringLiteral("select 1 from RDB$PROCEDURES where RDB$PROCEDURE_NAME=:Name")},
    };
    Query q(tr, lookups.value(kind));
    q.param(QStringLiteral("Name")).setText(name);
    q.execute();
    return q.next();
}

// The schema's objects that the database lacks; triggers that it has take
// the schema's text. Returns the names of the new tables.
QStringList createMissingObjects(Database &db, UpgradeReport &report)
{
    static const QRegularExpression creates(
        QStringLiteral("^create\\s+(?:unique\\s+)?(generator|domain|table|index|trigger|procedure)\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    Transaction tr(db);
    for (const QString &statement : splitSqlScript(schemaScript())) {
        const QRegularExpressionMatch m = creates.match(statement);
        if (!m.hasMatch())
            continue;
        const QString kind = m.captured(1).toUpper();
        const QString name = m.captured(2).toUpper();
        QString sql = statement;
        if (objectExists(tr, kind, name)) {
            if (kind != QLatin1String("TRIGGER"))
                continue;
            sql = QStringLiteral("create or alter") + statement.mid(QStringLiteral("create").size());
        } else {
            report.created << name;
            if (kind == QLatin1String("TABLE"))
                tables << name;
        }
        executeScriptStatement(tr, sql);
    }
    tr.commit();
    return tables;
}

// The users that the programs connect as (granted INSERT on ED_DOCS) are
// granted what an upgrade added, as --grant would have done.
void grantNewTables(Database &db, const QStringList &tables)
{
    if (tables.isEmpty())
        return;
    Transaction tr(db);
    const QStringList users = columnOf(tr, QStringLiteral("select distinct RDB$USER from RDB$USER_PRIVILEGES "
                                                          "where RDB$RELATION_NAME='ED_DOCS' and RDB$PRIVILEGE='I' "
                                                          "and RDB$USER_TYPE=8 and RDB$USER<>CURRENT_USER"));
    for (const QString &user : users) {
        if (!isPlainUserName(user) || user == QLatin1String("SYSDBA"))
            continue;
        for (const QString &table : tables)
            executeImmediate(tr, QString::fromLatin1(kGrantTable).arg(table, user));
    }
    tr.commit();
}

void hashStoredDocuments(Database &db, UpgradeReport &report)
{
    Transaction tr(db);
    Query documents(tr, QStringLiteral("select D.SYSID, D.TXTVERSION, D.MAIL from ED_DOCS D where not exists "
                                       "(select 1 from ED_DOCS_HASH H where H.SYSID=D.SYSID)"));
    Query insert(tr, QStringLiteral("insert into ED_DOCS_HASH (SYSID, HASH) values (:SysID, :Hash)"));
    documents.execute();
    while (documents.next()) {
        insert.param(QStringLiteral("SysID")).setInt(documents.field(0).toInt());
        insert.param(QStringLiteral("Hash"))
            .setBytes(documentHash(documents.field(1).toBytes(), documents.field(2).toText()));
        insert.execute();
        ++report.documentsHashed;
    }
    documents.close();
    tr.commit();
}

} // namespace

QString schemaScript()
{
    return QString::fromUtf8(kSchemaSql);
}

QString seedScript()
{
    return QString::fromUtf8(kSeedSql);
}

QStringList splitSqlScript(const QString &script)
{
    QStringList out;
    QString terminator = QStringLiteral(";");
    QString current;
    const qsizetype n = script.size();
    qsizetype i = 0;
    auto finish = [&] {
        const QString statement = current.trimmed();
        current.clear();
        if (statement.isEmpty())
            return;
        // SET TERM is a command of the script reader, not of the engine.
        static const QRegularExpression setTerm(QStringLiteral("^set\\s+term\\s+(\\S+)$"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = setTerm.match(statement);
        if (m.hasMatch())
            terminator = m.captured(1);
        else
            out << statement;
    };
    while (i < n) {
        const QChar c = script[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = script.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            current += script.mid(i, stop - i); // a doubled quote is two literals in a row
            i = stop;
        } else if (script.mid(i, 2) == QLatin1String("--")) {
            const qsizetype end = script.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end;
        } else if (script.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (script.mid(i, terminator.size()) == terminator) {
            i += terminator.size();
            finish();
        } else {
            current += c;
            ++i;
        }
    }
    finish();
    return out;
}

bool isRemoteConnectionString(const QString &connectionString)
{
    // As the client library reads it: "host:", "host/port:" or "inet://" in front;
    // an IPv6 host stands in brackets.
    static const QRegularExpression server(
        QStringLiteral("^(inet[46]?://|([A-Za-z0-9._\\-]+|\\[[0-9A-Fa-f:.]+\\])(/[A-Za-z0-9]+)?:)"));
    return server.match(connectionString).hasMatch();
}

QByteArray xpdfrcText()
{
    return QByteArrayLiteral("# Text extraction of Quillor: documents are read as Latin2.\r\n"
                             "unicodeMap\tLatin2\tLatin2.unicodeMap\r\n");
}

void createDatabase(const CreateOptions &options)
{
    if (options.adminPassword.isEmpty())
        throw DbError(QStringLiteral("No administrator password given (option or installation setting StdAdminPassword)"));
    for (const QString &file : {options.tools.pdftotext, options.tools.pdftk, options.tools.latin2Map}) {
        if (!QFileInfo(file).isFile())
            throw DbError(QStringLiteral("Tool file %1 not found; install its package (scripts/install-deps)").arg(file));
    }

    const bool remote = isRemoteConnectionString(options.connectionString);
    Database db;
    db.setConnectionString(options.connectionString);
    db.setUser(options.user);
    db.setPassword(options.password);

    bool exists = false;
    if (remote) {
        try {
            db.connect();
            exists = true;
        } catch (const DbError &) {
            // Nothing to attach to; the create below reports a refused connection.
        }
    } else if (QFileInfo::exists(options.connectionString)) {
        exists = true;
        if (options.overwrite) {
            try {
                db.connect();
            } catch (const DbError &) {
                // Not a database we can open: the file goes as it is.
            }
        }
    }
    if (exists) {
        if (!options.overwrite) {
            db.disconnect();
            throw DbError(QStringLiteral("The database %1 already exists; it is left as it is").arg(options.connectionString));
        }
        if (db.isConnected()) {
            guarded([&] {
                db.impl().attachment.end([](Firebird::IAttachment *a, Firebird::ThrowStatusWrapper *st) { a->dropDatabase(st); });
            });
        } else if (!QFile::remove(options.connectionString)) {
            throw DbError(QStringLiteral("Cannot remove the existing file %1").arg(options.connectionString));
        }
    }

    try {
        db.create();
    } catch (const DbError &e) {
        throw DbError(QStringLiteral("Cannot create the database %1: %2").arg(options.connectionString, e.message()),
                      e.sqlCode(), e.gdsCode());
    }
    try {
        runScript(db, schemaScript());
        seed(db, options);
    } catch (...) {
        dropQuietly(db);
        throw;
    }
    db.disconnect();
}

UpgradeReport upgradeDatabase(Database &connection)
{
    UpgradeReport report;
    // The merge comes first: the symbol's unique index cannot be built over duplicates.
    mergeDuplicateCustomers(connection, report);
    grantNewTables(connection, createMissingObjects(connection, report));
    hashStoredDocuments(connection, report);
    return report;
}

bool isPlainUserName(const QString &user)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
    return plain.match(user).hasMatch();
}

void grantProgramRights(Database &connection, const QString &user, const QString &password)
{
    if (!isPlainUserName(user))
        throw DbError(QStringLiteral("The user name %1 is not a plain name (a letter, then letters, digits, _ or $)").arg(user));
    const QString name = user.toUpper();
    if (name == QLatin1String("SYSDBA"))
        throw DbError(QStringLiteral("SYSDBA has every right already; name another user"));
    Transaction tr(connection);
    if (!password.isEmpty()) {
        // A user statement takes no parameters: the password becomes a literal,
        // its quotes doubled, and a line break or other control character,
        // which no one types into a password, is refused.
        for (const QChar c : password) {
            if (c.unicode() < 0x20)
                throw DbError(QStringLiteral("The password of %1 holds a control character").arg(name));
        }
        QString literal = password;
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        executeImmediate(tr, QStringLiteral("create or alter user %1 password '%2'").arg(name, literal));
        tr.commitRetaining();
    }
    // Every object of the schema, so that what a later schema adds is granted too.
    const struct
    {
        const char *objects;
        const char *grant;
    } kinds[] = {
        {"select RDB$RELATION_NAME from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0",
         kGrantTable},
        {"select RDB$PROCEDURE_NAME from RDB$PROCEDURES where coalesce(RDB$SYSTEM_FLAG, 0) = 0",
         "grant execute on procedure \"%1\" to user %2"},
        {"select RDB$GENERATOR_NAME from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG, 0) = 0",
         "grant usage on generator \"%1\" to user %2"},
    };
    for (const auto &kind : kinds) {
        for (const QString &object : columnOf(tr, QString::fromLatin1(kind.objects)))
            executeImmediate(tr, QString::fromLatin1(kind.grant).arg(QString(object).replace(u'"', QStringLiteral("\"\"")), name));
    }
    tr.commit();
}

} // namespace quillor::db
