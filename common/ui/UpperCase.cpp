#include "common/ui/UpperCase.h"

#include <QLineEdit>

namespace quillor::ui {

void upperCaseAsTyped(QLineEdit *edit)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString &text) {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        // A letter can grow in upper case ("ß"), so the edit's length limit
        // applies again; the cursor stays where the typing goes on.
        const int cursor = edit->cursorPosition();
        edit->setText(upper.left(edit->maxLength()));
        edit->setCursorPosition(cursor);
    });
}

} // namespace quillor::ui
