#pragma once

// Qt's own dialogs (file dialogs, calendars, their questions) speak the
// system's language, Polish, whatever the desktop's language.

namespace quillor::ui {

// Installs Qt's Polish translation on the running application and makes
// Polish the default locale. False when the translation is not installed:
// the dialogs then stay in English and nothing else changes.
bool installPolishQtTexts();

} // namespace quillor::ui
