#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace quillor {

// The system's date and time texts follow the Polish Windows conventions in
// one place: short date "dd.MM.yyyy", long time "HH:mm:ss". The server log,
// the daily job's date in SLOWNIKI and the mail attachment names use them.
inline constexpr const char *kShortDateFormat = "dd.MM.yyyy";
inline constexpr const char *kLongTimeFormat = "HH:mm:ss";

QString ShortDate(const QDate &date);
// A short date read back; invalid when the text is none.
QDate ParseShortDate(const QString &text);
// Date and long time separated by one space; a time of exactly midnight is
// left out with its space, as the Windows date-time text does.
QString DateTimeText(const QDateTime &moment);

} // namespace quillor
