#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quillor::db {

// A statement with ":name" parameters turned into the "?" form that Firebird
// prepares. Colons inside string literals, quoted names and comments are left
// alone; a name may appear more than once and then fills every place it
// stands; a bare "?" is a parameter without a name. A trailing ";" is dropped,
// since the engine prepares one statement without a terminator.
struct NamedSql
{
    QString sql;                 // with "?" in place of every parameter
    QStringList names;           // distinct parameters in order of first appearance ("" for "?")
    QList<int> parameterOfPlace; // for each "?" of sql, its index in names
};

NamedSql parseNamedSql(const QString &sql);

} // namespace quillor::db
