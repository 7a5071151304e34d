#pragma once

// The users' table, SYSUSER: the widths of the texts the users' editor
// writes. The widths are checked against the schema.

#include <QString>

namespace quillor::client::SysUser {

inline const QString kTable = QStringLiteral("SYSUSER");

inline constexpr int kNazwaLength = 40; // NAZWA varchar(40): the login
inline constexpr int kOpisLength = 80;  // OPIS varchar(80): the user's name

} // namespace quillor::client::SysUser
