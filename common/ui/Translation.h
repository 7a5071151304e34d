#pragma once

// Qt's own texts (file dialogs, standard buttons, the edit boxes' menu) in
// Polish, whatever language the desktop speaks.

namespace quillor::ui {

// Loads Qt's Polish translation into the running application. False when it
// is not installed (Debian's qt6-translations-l10n); the texts stay English.
bool installQtTranslation();

} // namespace quillor::ui
