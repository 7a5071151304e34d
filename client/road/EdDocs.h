#pragma once

// The stored documents' table, ED_DOCS: the widths of the texts the
// registration writes. The widths are checked against the schema.

#include <QString>

namespace quillor::client::EdDocs {

inline const QString kTable = QStringLiteral("ED_DOCS");

inline constexpr int kPlikLength = 250;  // PLIK varchar(250)
inline constexpr int kMailLength = 1000; // MAIL varchar(1000)

} // namespace quillor::client::EdDocs
