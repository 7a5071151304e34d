#include "client/browser/BrowseStatements.h"

#include "common/db/Query.h"
#include "common/text/Cp1250.h"

#include <type_traits>

namespace quillor::client {

namespace {

// A customer without a symbol holds NULL there, which would make the whole
// joined text NULL: it reads as the empty symbol it stands for.
const QString kDocumentColumns = QStringLiteral(
    "select D.SYSID, coalesce(K.KLIENT, '') || ' ' || D.MAIL KLIENTMAIL from ED_DOCS D, ED_KLIENCI K where (D.KLIENT=K.SYSID)");
const QString kDateRange =
    QStringLiteral("(cast(D.SYSWHENCREATE as DATE)>=:OdDnia) and (cast(D.SYSWHENCREATE as DATE)<=:DoDnia)");

// What the clerk types is searched for as typed: "%" and "_" are LIKE's
// wildcards and the escape character is one itself, so each is escaped.
constexpr char16_t kLikeEscape = u'\\';

// For the typed text (QString) and for the folded code page 1250 bytes alike.
template <class Text>
Text escapedForLike(const Text &typed)
{
    Text escaped;
    escaped.reserve(typed.size() * 2);
    for (const auto c : typed) {
        using Char = std::remove_cv_t<decltype(c)>;
        if (c == Char(u'%') || c == Char(u'_') || c == Char(kLikeEscape))
            escaped.append(Char(kLikeEscape));
        escaped.append(c);
    }
    return escaped;
}

// A filter's condition: the key in decimal against the key column, or the
// typed text, bound as `param`, as a pattern against the upper-cased columns.
void addCondition(BrowseStatement &statement, const PickFilter &filter, const QString &keyColumn,
                  const QString &columns, const QString &param)
{
    switch (filter.kind) {
    case PickFilter::Kind::Exact:
        statement.sql += QStringLiteral(" and (%1=%2)").arg(keyColumn, QString::number(filter.key));
        break;
    case PickFilter::Kind::Pattern:
        statement.sql +=
            QStringLiteral(" and (upper(%1) like '%' || upper(:%2) || '%' escape '\\')").arg(columns, param);
        statement.params.append({param, escapedForLike(filter.text)});
        break;
    case PickFilter::Kind::None:
        break;
    }
}

void addCustomerCondition(BrowseStatement &statement, const PickFilter &customer)
{
    addCondition(statement, customer, QStringLiteral("K.SYSID"), QStringLiteral("coalesce(K.KLIENT, '') || K.MAIL"),
                 QStringLiteral("Klient"));
}

// The fold's table names Ą, Ś and Ź (and their small letters) by their ISO 8859-2
// codes, so in a stored code page 1250 text they stay as written, in either
// case, while the text field upper-cases what the clerk types: "mąka" would
// never find "mąka". Each of them becomes a one-character wildcard, which
// meets the letter in both cases and leaves the stored texts as they are; the
// clerk's own wildcard characters are escaped before.
QByteArray searchPattern(const QString &typed)
{
    QByteArray pattern = escapedForLike(FoldText(toCp1250(typed)));
    for (char &c : pattern) {
        switch (static_cast<unsigned char>(c)) {
        case 0xA5: case 0xB9: // Ą ą
        case 0x8C: case 0x9C: // Ś ś
        case 0x8F: case 0x9F: // Ź ź
            c = '_';
            break;
        default:
            break;
        }
    }
    return pattern;
}

} // namespace

void bindStatement(db::Query &query, const BrowseStatement &statement)
{
    for (const auto &[name, value] : statement.params) {
        db::Param param = query.param(name);
        switch (value.typeId()) {
        case QMetaType::QDate: param.setDate(value.toDate()); break;
        case QMetaType::QString: param.setText(value.toString()); break;
        case QMetaType::QByteArray: param.setBytes(value.toByteArray()); break;
        default: param.setInt(value.toLongLong()); break;
        }
    }
}

PickFilter pickFilter(bool toggleDown, std::optional<qint64> pickedKey, const QString &typed)
{
    if (toggleDown)
        return pickedKey ? PickFilter{PickFilter::Kind::Exact, *pickedKey, {}} : PickFilter{};
    if (typed.isEmpty())
        return {};
    return {PickFilter::Kind::Pattern, 0, typed};
}

BrowseStatement pickStatement(PickList list, const QString &typed)
{
    BrowseStatement statement;
    statement.sql = list == PickList::Packages
        ? QStringLiteral("select SYSID, cast(SYSWHENCREATE as DATE) || ' ' || NAZWA from ED_PACZKI "
                         "where upper(NAZWA) like '%' || upper(:a) || '%' escape '\\' order by SYSWHENCREATE desc")
        : QStringLiteral("select SYSID, coalesce(KLIENT, '') || ' ' || MAIL from ED_KLIENCI "
                         "where upper(coalesce(KLIENT, '') || MAIL) like '%' || upper(:a) || '%' escape '\\' order by KLIENT");
    statement.params.append({QStringLiteral("a"), escapedForLike(typed)});
    return statement;
}

QList<PickItem> pickItems(db::Transaction &transaction, PickList list, const QString &typed)
{
    const BrowseStatement statement = pickStatement(list, typed);
    db::Query query(transaction, statement.sql);
    bindStatement(query, statement);
    query.execute();
    QList<PickItem> items;
    while (items.size() < kPickItems && query.next())
        items.append({query.field(0).toInt(), query.field(1).toText().trimmed()});
    return items;
}

BrowseStatement packagesStatement(const QDate &from, const QDate &to, const PickFilter &package,
                                  const PickFilter &customer)
{
    const bool byCustomer = customer.kind != PickFilter::Kind::None;
    BrowseStatement statement;
    statement.sql = QStringLiteral("select distinct P.SYSID, P.SYSWHENCREATE, P.NAZWA from ED_DOCS D, ED_PACZKI P");
    if (byCustomer)
        statement.sql += QStringLiteral(", ED_KLIENCI K");
    statement.sql += QStringLiteral(" where (D.PACZKA=P.SYSID) and ") + kDateRange;
    statement.params.append({QStringLiteral("OdDnia"), from});
    statement.params.append({QStringLiteral("DoDnia"), to});
    if (byCustomer) {
        statement.sql += QStringLiteral(" and (D.KLIENT=K.SYSID)");
        addCustomerCondition(statement, customer);
    }
    addCondition(statement, package, QStringLiteral("P.SYSID"), QStringLiteral("P.NAZWA"), QStringLiteral("Paczka"));
    statement.sql += QStringLiteral(" order by P.SYSWHENCREATE desc");
    return statement;
}

BrowseStatement packageDocumentsStatement(qint64 packageKey, const PickFilter &customer)
{
    BrowseStatement statement;
    statement.sql = kDocumentColumns + QStringLiteral(" and (D.PACZKA=:Paczka)");
    statement.params.append({QStringLiteral("Paczka"), packageKey});
    addCustomerCondition(statement, customer);
    statement.sql += QStringLiteral(" order by K.KLIENT");
    return statement;
}

BrowseStatement textSearchStatement(const QDate &from, const QDate &to, const QString &text)
{
    BrowseStatement statement;
    statement.sql = kDocumentColumns + QStringLiteral(" and ") + kDateRange;
    statement.params.append({QStringLiteral("OdDnia"), from});
    statement.params.append({QStringLiteral("DoDnia"), to});
    if (!text.isEmpty()) {
        // The stored text is folded, so the typed one must be folded by the same table.
        statement.sql += QStringLiteral(" and (D.TXTVERSION like '%' || :Tekst || '%' escape '\\')");
        statement.params.append({QStringLiteral("Tekst"), searchPattern(text)});
    }
    statement.sql += QStringLiteral(" order by D.SYSWHENCREATE desc");
    return statement;
}

} // namespace quillor::client
