#include "client/road/CustomerRegistry.h"

#include "client/road/RoadText.h"
#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"

#include <QRegularExpression>

#include <type_traits>

namespace quillor::client {

namespace {

const QString kSqlMailBySymbol = QStringLiteral(
    "select first 1 MAIL from ED_KLIENCI where (SYSVISIBLE=1) and (upper(KLIENT)=upper(:Klient)) order by SYSWHEN desc");
const QString kSqlSymbolsByMail = QStringLiteral(
    "select first 10 KLIENT, OPIS from ED_KLIENCI where (SYSVISIBLE=1) and (upper(MAIL)=upper(:Mail)) order by SYSWHEN desc");
const QString kSqlPairExists = QStringLiteral(
    "select SYSID from ED_KLIENCI where (upper(MAIL)=upper(:Mail)) and (upper(KLIENT)=upper(:Klient))");
const QString kSqlSaveCustomer = QStringLiteral(
    "update or insert into ED_KLIENCI (MAIL, KLIENT, OPIS, SWITCHOFF) values (:Mail, :Klient, :Opis, :SwitchOff) "
    "matching (KLIENT)");

// One operation in the registry's transaction: started when it is not
// active, committed after, rolled back on an error, which goes on to the caller.
template <class Body>
auto inTransaction(db::Transaction &trn, Body body)
{
    try {
        trn.start();
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            trn.commit();
        } else {
            auto result = body();
            trn.commit();
            return result;
        }
    } catch (const db::DbError &) {
        trn.rollbackQuietly();
        throw;
    }
}

// The description as the completion dialog lists it: a line at each CR LF,
// CR or LF, and no empty line after a final break.
QStringList linesOf(const QString &text)
{
    static const QRegularExpression kBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(kBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString firstLine(const QString &text)
{
    return trimBlanks(text.section(u'\r', 0, 0).section(u'\n', 0, 0));
}

} // namespace

QString CustomerEntry::symbolOf(const QString &entryText)
{
    return trimBlanks(entryText.section(u'\t', 0, 0));
}

QString CustomerRegistry::LookupMailBySymbol(const QString &symbol)
{
    return inTransaction(m_trn, [&] {
        db::Query q(m_trn, kSqlMailBySymbol);
        q.param(QStringLiteral("Klient")).setText(symbol);
        q.execute();
        return q.next() ? trimBlanks(q.field(0).toText()) : QString();
    });
}

QList<CustomerEntry> CustomerRegistry::LookupSymbolsByMail(const QString &address)
{
    return inTransaction(m_trn, [&] {
        QList<CustomerEntry> entries;
        db::Query q(m_trn, kSqlSymbolsByMail);
        q.param(QStringLiteral("Mail")).setText(address);
        q.execute();
        while (q.next()) {
            const QString description = q.field(QStringLiteral("OPIS")).toText();
            CustomerEntry entry;
            entry.text = trimBlanks(q.field(QStringLiteral("KLIENT")).toText()) + QStringLiteral(" \t (")
                + firstLine(description) + u')';
            entry.description = linesOf(description);
            entries.append(entry);
        }
        return entries;
    });
}

void CustomerRegistry::RegisterPair(const QString &address, const QString &symbol)
{
    const bool known = inTransaction(m_trn, [&] {
        db::Query q(m_trn, kSqlPairExists);
        q.param(QStringLiteral("Mail")).setText(address);
        q.param(QStringLiteral("Klient")).setText(symbol);
        q.execute();
        return q.next();
    });
    if (!known)
        SaveCustomer(address, symbol, false, QString());
}

void CustomerRegistry::SaveCustomer(const QString &address, const QString &symbol, bool switchOff,
                                    const QString &description)
{
    inTransaction(m_trn, [&] {
        db::Query q(m_trn, kSqlSaveCustomer);
        q.param(QStringLiteral("Mail")).setText(address);
        q.param(QStringLiteral("Klient")).setText(symbol);
        q.param(QStringLiteral("Opis")).setText(description);
        q.param(QStringLiteral("SwitchOff")).setInt(switchOff ? 1 : 0);
        q.execute();
    });
}

} // namespace quillor::client
