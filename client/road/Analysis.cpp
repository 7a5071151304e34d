#include "client/road/Analysis.h"

#include "client/road/CustomerRegistry.h"
#include "client/road/RoadText.h"

#include <algorithm>

namespace quillor::client {

namespace {

constexpr qsizetype kWindow = 120;      // characters looked at after a keyword or around an "@"
constexpr qsizetype kBeforeAt = 60;     // of them before the "@"
constexpr qsizetype kRestLimit = 999999; // what is kept after an occurrence passed over

bool isSymbolSeparator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u' ';
}

bool isAddressSeparator(QChar c)
{
    return isSymbolSeparator(c) || c == u',';
}

template <class IsSeparator>
QString cutAtSeparator(const QString &text, qsizetype from, IsSeparator isSeparator)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (isSeparator(text[i]))
            return text.left(i);
    }
    return text;
}

// What is left of the text to search: [from, end) of the text and its upper-cased twin.
struct Remaining
{
    const QString &text;
    const QString upper;
    qsizetype from = 0;
    qsizetype end;

    explicit Remaining(const QString &t) : text(t), upper(upperAscii(t)), end(t.size()) {}

    bool isEmpty() const { return from >= end; }
    QStringView view() const { return QStringView(text).sliced(from, end - from); }

    // The keyword's position in the text, or -1; an empty keyword never matches.
    qsizetype find(const QString &keyword) const
    {
        if (keyword.isEmpty() || isEmpty())
            return -1;
        const qsizetype at = QStringView(upper).sliced(from, end - from).indexOf(keyword);
        return at < 0 ? -1 : from + at;
    }
    qsizetype findAt() const
    {
        const qsizetype at = view().indexOf(u'@');
        return at < 0 ? -1 : from + at;
    }
    QString window(qsizetype at) const
    {
        return text.mid(at, std::min(kWindow, end - at));
    }
    // An occurrence passed over: what follows it and one more character, cut to the limit.
    void passOver(qsizetype afterKeyword)
    {
        from = std::min(end, afterKeyword + 1);
        end = std::min(end, from + kRestLimit);
    }
};

// The candidate in a window around an "@": back from the "@" to the nearest
// separator, forward to the first one after it.
QString addressAroundAt(const QString &window)
{
    const qsizetype at = window.indexOf(u'@');
    qsizetype begin = at;
    while (begin > 0 && !isAddressSeparator(window[begin - 1]))
        --begin;
    const QString candidate = window.mid(begin);
    return cutAtSeparator(candidate, candidate.indexOf(u'@') + 1, isAddressSeparator);
}

// The k-th usable occurrence of the keyword: `take` makes the candidate from
// the 120 trimmed characters after it and says whether it counts.
template <class Take>
QString afterKeyword(const QString &text, const QString &keyword, int position, Take take)
{
    Remaining rest(text);
    int count = 0;
    while (count < position && !rest.isEmpty()) {
        const qsizetype at = rest.find(keyword);
        if (at < 0)
            break;
        const qsizetype after = at + keyword.size();
        if (count + 1 < position) {
            rest.passOver(after);
            ++count;
            continue;
        }
        const QString candidate = take(trimBlanks(rest.window(after)));
        rest.from = after;
        if (!candidate.isEmpty())
            return trimBlanks(candidate);
    }
    return {};
}

QString nthAddress(const QString &text, int position)
{
    Remaining rest(text);
    int count = 0;
    while (count < position && !rest.isEmpty()) {
        const qsizetype at = rest.findAt();
        if (at < 0)
            break;
        const QString candidate = addressAroundAt(rest.window(std::max(rest.from, at - kBeforeAt)));
        rest.from = at + 1;
        if (IsMailAddress(candidate) && ++count == position)
            return trimBlanks(candidate);
    }
    return {};
}

} // namespace

bool IsMailAddress(const QString &text)
{
    const qsizetype at = text.indexOf(u'@');
    if (at < 1)
        return false;
    const qsizetype dotAfterAt = text.mid(at + 1, 99).indexOf(u'.');
    if (dotAfterAt < 2)
        return false;
    // The first dot of the whole text, which may stand in the name part.
    return text.indexOf(u'.') < text.size() - 2;
}

QString findSymbol(const QString &text, const ProfileRules &rules)
{
    return afterKeyword(text, rules.symbolKeyword, rules.symbolPosition, [](const QString &window) {
        return cutAtSeparator(window, 0, isSymbolSeparator);
    });
}

QString findAddress(const QString &text, const ProfileRules &rules)
{
    if (rules.mailPosition > 0)
        return nthAddress(text, rules.mailPosition);
    // The word after the keyword. An address holds no separator, so text
    // before an "@" that follows a blank or a line break is no part of one.
    return afterKeyword(text, rules.mailKeyword, -rules.mailPosition, [](const QString &window) {
        const QString candidate = cutAtSeparator(window, 0, isAddressSeparator);
        return IsMailAddress(candidate) ? candidate : QString();
    });
}

Analysis findInText(const QString &text, const ProfileRules &rules)
{
    Analysis analysis;
    analysis.symbol = findSymbol(text, rules);
    analysis.address = findAddress(text, rules);
    return analysis;
}

namespace {

void completeMissing(Analysis &analysis, const ProfileRules &rules, CustomerRegistry &registry)
{
    if (analysis.address.isEmpty() && !analysis.symbol.isEmpty()) {
        analysis.address = registry.LookupMailBySymbol(analysis.symbol);
        if (!analysis.address.isEmpty())
            analysis.registerPair = false;
    }
    if (!analysis.address.isEmpty() && analysis.symbol.isEmpty()) {
        if (rules.symbolAsAddress) {
            analysis.symbol = analysis.address;
            return;
        }
        const QList<CustomerEntry> entries = registry.LookupSymbolsByMail(analysis.address);
        if (entries.size() == 1)
            analysis.symbol = CustomerEntry::symbolOf(entries.first().text);
        if (!entries.isEmpty()) {
            analysis.ambiguous = entries.size() > 1;
            analysis.registerPair = false;
        }
    }
}

} // namespace

void completeFromRegistry(Analysis &analysis, const ProfileRules &rules, CustomerRegistry &registry)
{
    analysis.registerPair = true;
    analysis.ambiguous = false;
    analysis.skippedAddress = false;
    completeMissing(analysis, rules, registry);
    // The promise of "Czy zawsze pomijać ten adres mailowy ?": asked no more.
    if (!analysis.address.isEmpty() && registry.isSkippedAddress(analysis.address)) {
        analysis.skippedAddress = true;
        analysis.registerPair = false;
    }
}

} // namespace quillor::client
