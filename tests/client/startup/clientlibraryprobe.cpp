// One start's check of the client library, in a process of its own, since a
// library once loaded stays loaded: `probe <system candidate> <carried copy>`
// prints the library it loaded and ends 0, or ends 1.
#include "client/startup/ClientLibrary.h"
#include "common/db/FirebirdClient.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    if (!quillor::client::CheckClientLibrary({args.at(1)}, args.at(2)))
        return 1;
    std::printf("%s\n", qPrintable(quillor::db::loadedFirebirdClient()));
    return 0;
}
