// A workstation's registration in a process of its own, for the tests that
// kill it: "quillor-test-registrar DATABASE SOURCE WORK POINT NAME..." stores
// the named documents (their text and signature files in WORK) as one package
// of profile 7 and stops at POINT, printing its name, to wait for the kill:
// "committed" after the commit, before the stored files go; "inserting"
// inside the transaction, after the first document.

#include "client/road/Registration.h"
#include "common/db/Database.h"
#include "common/db/DbError.h"
#include "common/db/Transaction.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

using namespace quillor;

namespace {

[[noreturn]] void stopAt(const char *point)
{
    std::printf("%s\n", point);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: quillor-test-registrar DATABASE SOURCE WORK committed|inserting NAME...\n");
        return 2;
    }
    client::Package package;
    package.profileId = 7;
    package.description = QStringLiteral("Paczka przerwana");
    package.sourceFolder = args[2];
    package.workFolder = args[3];
    for (const QString &name : args.mid(5))
        package.documents.append({name, QStringLiteral("KL"), QStringLiteral("jan@firma.pl")});
    const bool inserting = args[4] == QLatin1String("inserting");
    try {
        db::Database db;
        db.setConnectionString(args[1]);
        db.setUser(QStringLiteral("SYSDBA"));
        db.connect();
        db::Transaction trn(db);
        const client::RegistrationResult result = client::storePackage(trn, package, {}, [inserting] {
            if (inserting)
                stopAt("inserting");
        });
        if (!result.committed || !result.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(result.error));
            return 1;
        }
        stopAt("committed");
    } catch (const db::DbError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
