#pragma once

// Where the workstation's files are, found from its settings file and the
// registry stores without a window, so that the signing tool finds the same.

#include <QString>

namespace quillor::client {

struct WorkstationFolders
{
    // Application data followed by "Quillor"; not prepared yet.
    QString workFolder;
    // "SourceDir" of the settings file, else the PDF printer's folder when it
    // exists; empty when neither names one.
    QString sourceFolder;
    // "SmartSign" of the settings file, replaced by the signing application's
    // own store key when it names no file; may name a missing file.
    QString signerPath;
};

// Reads the settings file (clientSettingsPath) and the stores.
WorkstationFolders findWorkstationFolders();

} // namespace quillor::client
