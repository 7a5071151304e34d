#pragma once

// The files of the document the browser shows, in the private temporary
// folder, and saving them under a name the clerk chose.

#include "common/BinVersion.h"

#include <QString>

namespace quillor::client {

struct ShownDocumentFiles
{
    QString pdf;       // "quillor.pdf", the PDF being shown
    QString blob;      // "quillor.tmp", the stored BINVERSION as read
    QString signature; // "quillor.pdf.sig", its detached signature

    bool isValid() const { return !pdf.isEmpty(); }
};

// The three names in the temporary folder; empty when there is no such folder.
ShownDocumentFiles shownDocumentFiles();
void removeShownDocumentFiles(const ShownDocumentFiles &files);

struct SplitOutcome
{
    enum class State { Written, Short, FileError };
    State state = State::FileError;
    BinVersion parts; // with Written
};

// Splits the blob file into the PDF and the signature file. A blob shorter than
// its length field announces (Short) writes neither: half a PDF is no document.
SplitOutcome splitBinVersionFile(const ShownDocumentFiles &files);

// Writes the shown PDF under `target` and its signature under target + ".sig",
// replacing what is there. Each file appears under its name only once it is
// whole, so a failure leaves no half-written file behind. Empty on success,
// else the text of an error box.
QString saveDocumentFiles(const ShownDocumentFiles &files, const QString &target);

} // namespace quillor::client
