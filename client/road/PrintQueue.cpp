#include "client/road/PrintQueue.h"

#include <QFile>

#include <cups/cups.h>

#include <algorithm>

namespace quillor::client {

namespace {

// An empty name means the default destination, as the spooler's own tools read it.
QByteArray destinationOf(const QString &printer)
{
    return (printer.isEmpty() ? defaultPrinter() : printer).toUtf8();
}

} // namespace

QStringList printerNames()
{
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // An instance is the same queue with other options; the queue is listed once.
        if (!dests[i].instance)
            names.append(QString::fromUtf8(dests[i].name));
    }
    cupsFreeDests(count, dests);
    return names;
}

QString defaultPrinter()
{
    return QString::fromUtf8(cupsGetDefault2(CUPS_HTTP_DEFAULT));
}

int waitingJobs(const QString &printer, int limit)
{
    const QByteArray name = destinationOf(printer);
    if (name.isEmpty())
        return -1;
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.constData(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(std::max(count, 0), jobs);
    if (count < 0)
        return -1;
    return std::min(count, std::max(limit, 0));
}

bool printFile(const QString &printer, const QString &file, const QString &title)
{
    const QByteArray name = destinationOf(printer);
    if (name.isEmpty())
        return false;
    return cupsPrintFile2(CUPS_HTTP_DEFAULT, name.constData(), QFile::encodeName(file).constData(),
                          title.toUtf8().constData(), 0, nullptr)
        > 0;
}

} // namespace quillor::client
