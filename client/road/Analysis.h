#pragma once

// Reading the customer symbol and the recipient's address out of a document's
// text by the rules of its profile, and completing them from the registry.
// No window: the generator shows what these return.

#include "client/road/ProfileRules.h"

#include <QString>

namespace quillor::client {

class CustomerRegistry;

bool IsMailAddress(const QString &text);

// The symbol after the rules' symbolPosition-th usable occurrence of the
// symbol keyword (searched in the text upper-cased, a to z only); empty when
// there is none.
QString findSymbol(const QString &text, const ProfileRules &rules);
// The address by the rules' mailPosition (k-th address, or the word after
// the k-th usable occurrence of the mail keyword); empty when there is none.
QString findAddress(const QString &text, const ProfileRules &rules);

struct Analysis
{
    // What becomes of the document: signed and mailed, shown to the clerk, or
    // set aside at once because the clerk chose always to skip its address.
    enum class Outcome { Accepted, ToClerk, SkippedByClerk };

    QString symbol;
    QString address;
    bool ambiguous = false;   // several customers share the address
    bool registerPair = true; // the pair is new: RegisterPair it on acceptance
    bool skippedAddress = false; // the registry skips the address always

    Outcome outcome() const
    {
        if (skippedAddress)
            return Outcome::SkippedByClerk;
        return !symbol.isEmpty() && !address.isEmpty() && !ambiguous ? Outcome::Accepted : Outcome::ToClerk;
    }
    bool accepted() const { return outcome() == Outcome::Accepted; }
};

// Symbol and address of the text, before the registry is asked.
Analysis findInText(const QString &text, const ProfileRules &rules);

// Fills in a missing symbol or address from the registry, and asks it whether
// the clerk chose always to skip the address (such a document registers
// nothing). Throws db::DbError; `analysis` then keeps what was known before
// the failing lookup.
void completeFromRegistry(Analysis &analysis, const ProfileRules &rules, CustomerRegistry &registry);

} // namespace quillor::client
