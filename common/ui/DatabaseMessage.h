#pragma once

// The text of a box that reports a database failure: a clerk cannot act on
// the database's own words alone, so a Polish sentence leads them.

#include <QString>

namespace quillor::ui {

enum class DatabaseStep { Connect, Read, Write };

// One sentence saying what failed and what to check, then, after an empty
// line, the database's own message unchanged.
QString databaseErrorText(DatabaseStep step, const QString &databaseMessage);

} // namespace quillor::ui
