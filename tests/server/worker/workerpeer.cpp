// A dispatch worker in a process of its own, as the service runs it, for the
// tests that kill it: "quillor-test-workerpeer BASE TEMP" runs the worker on
// BASE.ini with TEMP as its temporary folder until it is stopped or killed.

#include "server/worker/fServiceDMWork.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    quillor::TDMWork worker(quillor::TDMWork::Options{args[1], args[2]});
    worker.RunWorkerLoop();
    return 0;
}
