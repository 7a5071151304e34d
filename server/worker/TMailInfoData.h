#pragma once

#include <QString>

namespace quillor {

// One mail account of the server: where it sends through and who it sends as.
// The server host may carry ":port" ("mail.example.pl:2525"); port 25 otherwise.
// A non-empty user means AUTH LOGIN, an empty one no authentication.
struct TMailInfoData
{
    QString Host;
    QString User;
    QString Password;
    QString From;     // sender address
    QString FromName; // sender display name

    bool operator==(const TMailInfoData &) const = default;
};

} // namespace quillor
