#include "client/road/ProfileRules.h"

#include "client/road/RoadText.h"
#include "common/db/Query.h"

namespace quillor::client {

namespace {

// A column left NULL reads as the value the schema gives a new profile.
int intOr(const db::Query &row, const QString &column, int fallback)
{
    return int(row.field(column).toOptionalInt().value_or(fallback));
}

QString trimmedText(const db::Query &row, const QString &column)
{
    return trimBlanks(row.field(column).toText());
}

} // namespace

ProfileRules readProfileRules(const db::Query &row)
{
    ProfileRules rules;
    rules.profileId = int(row.field(QStringLiteral("SYSID")).toInt());

    const int mailPosition = intOr(row, QStringLiteral("MAILINDOCPOSITION"), 1);
    const bool nthAddress = intOr(row, QStringLiteral("MAILINDOCMAIL"), 1) != 0;
    rules.mailPosition = nthAddress ? mailPosition : -mailPosition;
    rules.mailKeyword = trimmedText(row, QStringLiteral("MAILINDOCSLOWO"));

    rules.symbolAsAddress = intOr(row, QStringLiteral("KLNTINDOC"), 0) == 2;
    rules.symbolPosition = intOr(row, QStringLiteral("KLNTINDOCPOSITION"), 1);
    rules.symbolKeyword = trimmedText(row, QStringLiteral("KLNTINDOCSLOWO"));

    rules.allInOne = intOr(row, QStringLiteral("ALLINONE"), 0) == 1;
    rules.pages = intOr(row, QStringLiteral("ILESTRON"), 1);
    rules.firstPageKeyword = trimmedText(row, QStringLiteral("ALLINONESLOWO"));

    rules.doAfter = intOr(row, QStringLiteral("DOAFTER"), 4);
    rules.doAdress = trimmedText(row, QStringLiteral("DOADRESS"));
    rules.hasWatermark = !row.field(QStringLiteral("H2OMARK")).isNull();
    return rules;
}

} // namespace quillor::client
