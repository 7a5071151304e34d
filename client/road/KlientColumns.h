#pragma once

// The widths of the customer registry's text columns (ED_KLIENCI in the
// schema), so that the fields of every window that writes them hold no more
// than a row can take.

namespace quillor::client {

inline constexpr int kKlientLength = 80;  // KLIENT varchar(80)
inline constexpr int kMailLength = 250;   // MAIL varchar(250)

} // namespace quillor::client
