#pragma once

#include <QString>

namespace quillor::client {

// The folder the PDF printer saves into by itself, from its values in the
// current user's store (Software\PDFCreator\Program): the autosave folder when
// both "UseAutosave" and "UseAutosaveDirectory" are "1", else the last save
// folder; "<MyFiles>\" stands for the documents folder; one trailing
// separator is dropped. Without any of the printer's values, the output
// folder of the CUPS PDF printer (its "Out" setting in cupsPdfConf). Empty
// when nothing names a folder; whether it exists is the caller's question.
QString pdfPrinterFolder(const QString &cupsPdfConf = QStringLiteral("/etc/cups/cups-pdf.conf"));

// The "Out" folder of a CUPS PDF configuration, with ${HOME} and ${USER}
// replaced; its default (${HOME}/PDF) when the file or the line is missing.
QString cupsPdfOutFolder(const QString &cupsPdfConf);

} // namespace quillor::client
