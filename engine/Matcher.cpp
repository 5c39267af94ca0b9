/*
 * LiteralMatcher searches with FReplace's byte searches, PosCaseSensitive and PosIgnoreCase. These
 * take and return 1-based positions, and return 0 when nothing is found. Count counts the calls
 * that ForEach makes, so the two always agree. Neither an empty find text nor a text longer than
 * INT_MAX is ever searched, because positions are ints.
 */
#include "engine/Matcher.h"

#include <climits>

#include "common/Error.h"
#include "engine/FReplace.h"

namespace quandrel {

LiteralMatcher::LiteralMatcher(std::string find, std::string replace, bool caseSensitive, CharRule rule)
    : m_find(std::move(find)), m_replace(std::move(replace)), m_caseSensitive(caseSensitive), m_rule(rule)
{ }

bool LiteralMatcher::Found(std::string_view text) const
{
    // An empty find text never matches, and a text too long for an int position is answered with
    // false.
    if (m_find.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    const int n = static_cast<int>(text.size()), p = static_cast<int>(m_find.size());
    return (m_caseSensitive ? PosCaseSensitive(text.data(), m_find.data(), n, p, 1, m_rule)
                            : PosIgnoreCase(text.data(), m_find.data(), n, p, 1, m_rule)) > 0;
}

std::string LiteralMatcher::ReplaceAll(std::string_view text) const
{
    return ReplaceAllOccurrences(text, m_find, m_replace, m_caseSensitive, m_rule);
}

int LiteralMatcher::Count(std::string_view text) const
{
    int count = 0;
    ForEach(text, [&count](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

void LiteralMatcher::ForEach(std::string_view subject, const Visit &each) const
{
    if (m_find.empty() || subject.size() > static_cast<std::size_t>(INT_MAX))
        return;
    const int n = static_cast<int>(subject.size()), p = static_cast<int>(m_find.size());
    // Without overlaps, as the replace-all goes: each search starts after the last match.
    for (int at = 1; at <= n - p + 1;) {
        at = m_caseSensitive ? PosCaseSensitive(subject.data(), m_find.data(), n, p, at, m_rule)
                             : PosIgnoreCase(subject.data(), m_find.data(), n, p, at, m_rule);
        // at is 1-based, so at-1 is the match's 0-based start. With "ab" in "xabab" (n=5, p=2),
        // the first search gives at=2, which visits (1,3); the next begins at 4 and visits (3,5);
        // then at=6 exceeds n-p+1=4 and the loop ends.
        if (at == 0 || !each(static_cast<std::size_t>(at - 1), static_cast<std::size_t>(at - 1 + p)))
            break;
        at += p;
    }
}

}  // namespace quandrel
