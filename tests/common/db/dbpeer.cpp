// A second process on a test database: "write KLIENT OPIS" stores a customer,
// "read KLIENT" prints its OPIS (UTF-8), "post EVENT" posts a database event
// and commits. Exit code 0 on success; the database error goes to stderr
// otherwise.

#include "common/db/Database.h"
#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/QueueEvents.h"
#include "common/db/Transaction.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace quillor::db;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() < 4 || (args[2] == QLatin1String("write") && args.size() < 5)) {
        err << "usage: quillor-test-dbpeer DATABASE write KLIENT OPIS | read KLIENT | post EVENT\n";
        return 2;
    }
    try {
        Database db;
        db.setConnectionString(args[1]);
        db.setUser(QStringLiteral("SYSDBA"));
        db.connect();
        Transaction tr(db);
        if (args[2] == QLatin1String("post")) {
            postQueueEvent(tr, args[3].toLatin1().constData());
            tr.commit();
        } else if (args[2] == QLatin1String("write")) {
            Query q(tr, QStringLiteral("insert into ED_KLIENCI (KLIENT, OPIS) values (:k, :o)"));
            q.param(QStringLiteral("k")).setText(args[3]);
            q.param(QStringLiteral("o")).setText(args[4]);
            q.execute();
            tr.commit();
        } else {
            Query q(tr, QStringLiteral("select OPIS from ED_KLIENCI where KLIENT=:k"));
            q.param(QStringLiteral("k")).setText(args[3]);
            q.execute();
            if (!q.next()) {
                err << "no row\n";
                return 1;
            }
            out << q.field(0).toText();
        }
    } catch (const DbError &e) {
        err << e.message() << "\n";
        return 1;
    }
    return 0;
}
