#pragma once

// Edits whose text the system keeps in upper case (login names, passwords,
// the customer search): the letters turn upper case as they are typed.

class QLineEdit;

namespace quillor::ui {

void upperCaseAsTyped(QLineEdit *edit);

} // namespace quillor::ui
