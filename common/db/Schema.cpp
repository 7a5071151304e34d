#include "common/db/Schema.h"

#include "common/db/FbInternal.h"
#include "common/db/SchemaScripts.h"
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

void runScript(Database &db, const QString &script)
{
    Transaction tr(db);
    for (const QString &statement : splitSqlScript(script)) {
        try {
            executeImmediate(tr, statement);
            // Later statements refer to the objects made by earlier ones.
            tr.commitRetaining();
        } catch (const DbError &e) {
            throw DbError(e.message() + QStringLiteral("\nin statement:\n") + statement, e.sqlCode(), e.gdsCode());
        }
    }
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
         "grant select, insert, update, delete on table \"%1\" to user %2"},
        {"select RDB$PROCEDURE_NAME from RDB$PROCEDURES where coalesce(RDB$SYSTEM_FLAG, 0) = 0",
         "grant execute on procedure \"%1\" to user %2"},
        {"select RDB$GENERATOR_NAME from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG, 0) = 0",
         "grant usage on generator \"%1\" to user %2"},
    };
    for (const auto &kind : kinds) {
        QStringList objects;
        Query q(tr, QString::fromLatin1(kind.objects));
        q.execute();
        while (q.next())
            objects << q.field(0).toText().trimmed();
        q.close();
        for (const QString &object : objects)
            executeImmediate(tr, QString::fromLatin1(kind.grant).arg(QString(object).replace(u'"', QStringLiteral("\"\"")), name));
    }
    tr.commit();
}

} // namespace quillor::db
