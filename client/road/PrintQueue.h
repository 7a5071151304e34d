#pragma once

// The printer route's spooler: the chosen or default CUPS destination, how
// many jobs wait in its queue, and handing a PDF to it.

#include <QString>
#include <QStringList>

namespace quillor::client {

// The destinations CUPS knows, and its default one (empty when none).
QStringList printerNames();
QString defaultPrinter();

// Jobs not yet completed in the printer's queue, counting at most `limit`;
// -1 when the queue cannot be read.
int waitingJobs(const QString &printer, int limit = 5);

// Queues the file on the printer; false when CUPS refused it.
bool printFile(const QString &printer, const QString &file, const QString &title);

} // namespace quillor::client
