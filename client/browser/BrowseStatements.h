#pragma once

// The browser's statements, built from the search panel's state. Whatever the
// clerk typed goes in as a bound parameter and never into the statement text.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

namespace quillor::db {
class Query;
class Transaction;
} // namespace quillor::db

namespace quillor::client {

// A statement and its values by parameter name: QDate, QString (converted to
// code page 1250), QByteArray (bound as it is) or qint64.
struct BrowseStatement
{
    QString sql;
    QList<QPair<QString, QVariant>> params;
};

// Binds every value of the statement to the prepared query; throws db::DbError.
void bindStatement(db::Query &query, const BrowseStatement &statement);

// One of the two filters of the quick search.
struct PickFilter
{
    enum class Kind { None, Exact, Pattern };
    Kind kind = Kind::None;
    qint64 key = 0;
    QString text;
};

// A toggle down with an item picked filters on the item's key; a toggle up with
// a text typed filters on that text; anything else (a toggle down without a
// pick, an empty text) does not filter. `pickedKey` is empty when no item is picked.
PickFilter pickFilter(bool toggleDown, std::optional<qint64> pickedKey, const QString &typed);

enum class PickList { Packages, Customers };
// The pick statement of a list, with the typed text as :a.
BrowseStatement pickStatement(PickList list, const QString &typed);
// A pick list holds at most this many items.
inline constexpr int kPickItems = 40;

struct PickItem
{
    qint64 key;
    QString text; // trimmed
};
// The items for a pick list; throws db::DbError.
QList<PickItem> pickItems(db::Transaction &transaction, PickList list, const QString &typed);

// Quick search: the packages with documents in the date range, newest first...
BrowseStatement packagesStatement(const QDate &from, const QDate &to, const PickFilter &package,
                                  const PickFilter &customer);
// ...and the documents of one of them.
BrowseStatement packageDocumentsStatement(qint64 packageKey, const PickFilter &customer);
// Text search: the documents of the date range whose folded text holds the
// folded `text` (all of them when it is empty), newest first. "%" and "_"
// in the text act as wildcards; so do Ą, Ś and Ź, which the fold leaves in
// the case they were written in.
BrowseStatement textSearchStatement(const QDate &from, const QDate &to, const QString &text);

// The stored document of a key.
inline const QString kBinVersionStatement = QStringLiteral("select BINVERSION from ED_DOCS where SYSID=:SysID;");
// Whether the server has mailed it, the name its PDF had (offered when it is
// saved) and when it was stored.
inline const QString kDocumentStateStatement =
    QStringLiteral("select SENDED, PLIK, SYSWHENCREATE from ED_DOCS where SYSID=:SysID");

} // namespace quillor::client
