#pragma once

// The customer registry's table, ED_KLIENCI: its columns and the widths of
// its texts, so that the fields of every window that writes them hold no
// more than a row can take. The widths are checked against the schema.

#include <QString>

namespace quillor::client::EdKlienci {

inline const QString kTable = QStringLiteral("ED_KLIENCI");
inline const QString kSysId = QStringLiteral("SYSID");
inline const QString kKlient = QStringLiteral("KLIENT");
inline const QString kMail = QStringLiteral("MAIL");
inline const QString kOpis = QStringLiteral("OPIS");
inline const QString kSwitchOff = QStringLiteral("SWITCHOFF");

inline constexpr int kKlientLength = 80; // KLIENT varchar(80)
inline constexpr int kMailLength = 250;  // MAIL varchar(250)

} // namespace quillor::client::EdKlienci
