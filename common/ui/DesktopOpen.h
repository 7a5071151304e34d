#pragma once

// Opening a file, folder or web address with the desktop's program, and
// telling the user when the desktop has none.

#include <QString>

class QWidget;

namespace quillor::ui {

// Opens it as the shell's "open" did; when nothing on the desktop can, an
// error box names what could not be opened. False in that case.
bool openOnDesktop(const QString &fileOrUrl, QWidget *parent = nullptr);

} // namespace quillor::ui
