#pragma once

// What the road's database tests set up alike.

#include "common/db/Query.h"
#include "common/db/Transaction.h"

#include <QString>

namespace quillor::test {

// A customer written and committed in a transaction of its own; its SYSID.
inline int addCustomer(db::Database &database, const QString &symbol, const QString &mail,
                       const QString &description = {}, int visible = 1)
{
    db::Transaction trn(database);
    db::Query q(trn, QStringLiteral("insert into ED_KLIENCI (KLIENT, MAIL, OPIS, SYSVISIBLE) "
                                    "values (:k, :m, :o, :v) returning SYSID"));
    q.param(QStringLiteral("k")).setText(symbol);
    q.param(QStringLiteral("m")).setText(mail);
    q.param(QStringLiteral("o")).setText(description);
    q.param(QStringLiteral("v")).setInt(visible);
    q.execute();
    const int id = q.next() ? int(q.field(0).toInt()) : 0;
    q.close();
    trn.commit();
    return id;
}

} // namespace quillor::test
