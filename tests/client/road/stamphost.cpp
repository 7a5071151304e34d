// A process that does nothing but stamp one document, over and over, until it
// is killed: "quillor-test-stamphost FOLDER DOCUMENT library|pdftk". It
// prints "stamped" after each stamping, so that its killer knows it is at work.

#include "client/road/WorkerJobs.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

using namespace quillor::client;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: quillor-test-stamphost FOLDER DOCUMENT library|pdftk\n");
        return 2;
    }
    WorkerTools tools;
    tools.folder = args[1];
    tools.pdftk = QStandardPaths::findExecutable(QStringLiteral("pdftk"));
    tools.pdfLibrary = args[3] == QLatin1String("library");
    WorkerPdfs pdfs;
    for (;;) {
        if (!WatermarkJob(tools, pdfs, args[2], 1))
            return 1;
        std::printf("stamped\n");
        std::fflush(stdout);
    }
}
