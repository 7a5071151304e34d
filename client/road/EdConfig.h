#pragma once

// The document profiles' table, ED_CONFIG: the widths of the texts the
// profile wizard writes. The widths are checked against the schema.

#include <QString>

namespace quillor::client::EdConfig {

inline const QString kTable = QStringLiteral("ED_CONFIG");

inline constexpr int kNazwaLength = 80;  // NAZWA varchar(80)
// ALLINONESLOWO, MAILINDOCSLOWO, KLNTINDOCSLOWO and DOADRESS: varchar(250)
inline constexpr int kTextLength = 250;

} // namespace quillor::client::EdConfig
