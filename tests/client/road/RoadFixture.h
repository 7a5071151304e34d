#pragma once

// What the road's database tests set up alike.

#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "tests/support/TestDatabase.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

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

// What a registration works in: a fresh database holding profile kProfile,
// and a source folder beside a working folder with Txt/ and Sign/.
struct RegistrationFixture
{
    static constexpr int kProfile = 7;

    TestDatabase db;
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("zrodlo"));
    QString work = dir.filePath(QStringLiteral("praca"));

    RegistrationFixture()
    {
        for (const QString &folder : {source, work + QStringLiteral("/Txt"), work + QStringLiteral("/Sign")})
            QDir().mkpath(folder);
        db::Transaction trn(db.db());
        db::Query q(trn, QStringLiteral("insert into ED_CONFIG (SYSID, NAZWA) values (:a, 'Faktury')"));
        q.param(QStringLiteral("a")).setInt(kProfile);
        q.execute();
        trn.commit();
    }

    // The first column of the statement's one row; -1 without a row.
    int count(const QString &sql)
    {
        db::Transaction trn(db.db());
        db::Query q(trn, sql);
        q.execute();
        return q.next() ? int(q.field(0).toInt()) : -1;
    }
};

} // namespace quillor::test
