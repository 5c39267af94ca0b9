#include "engine/FReplace.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/Error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quandrel {

namespace {

using uchar = unsigned char;

enum class Compare {
    Exact,     // bytes as given
    FoldBoth,  // letters folded on both sides where they begin a character
    FoldText,  // only the text side folded; the pattern is already upper-cased
};

inline uchar Fold(uchar b) { return (b >= 'a' && b <= 'z') ? static_cast<uchar>(b & 0xDF) : b; }
inline bool IsLetter(uchar b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// Does the pattern match the text at t? The pattern's own character structure tells which bytes
// begin a character: only those are folded (a matching text has the same top bits, so its
// structure lines up with the pattern's).
inline bool MatchAt(const uchar *t, const uchar *p, int len, Compare mode, CharRule rule)
{
    if (mode == Compare::Exact)
        return std::memcmp(t, p, static_cast<std::size_t>(len)) == 0;
    const bool multiByte = IsMultiByte(rule);
    for (int k = 0; k < len; ++k) {
        const uchar a = t[k];
        const uchar b = p[k];
        if (multiByte && b >= 0x80) {
            // A character of several bytes: its later bytes are compared exactly, never folded.
            const int n =
                std::min(len - k, static_cast<int>(CharLength(p + k, static_cast<std::size_t>(len - k), rule)));
            if (std::memcmp(t + k, p + k, static_cast<std::size_t>(n)) != 0)
                return false;
            k += n - 1;
            continue;
        }
        if (mode == Compare::FoldBoth ? Fold(a) != Fold(b) : Fold(a) != b)
            return false;
    }
    return true;
}

// Finds which candidate positions begin a character. Under a legacy multi-byte rule this
// depends on what comes before: a byte that ends a character wherever it stands (EndsCharacter)
// is followed by a character start, so the characters are read forward from the last such byte
// before c (or from the last answer, if later). Under the double-byte rule that run of bytes
// >= 0x80 pairs up into two-byte characters, so c begins one when the run has even length. The
// run is never read below the last answer, so a whole search reads each byte at most once more.
class CharStarts {
public:
    CharStarts(const uchar *text, std::int64_t length, std::int64_t start, CharRule rule)
        : m_text(text), m_length(length), m_known(start), m_rule(rule)
    { }

    bool IsStart(std::int64_t c)
    {
        switch (m_rule) {
        case CharRule::SingleByte:
            return true;
        case CharRule::Utf8:
            return (m_text[c] & 0xC0) != 0x80;
        case CharRule::ShiftJis:
        case CharRule::EucJp:
        case CharRule::Gb18030:
            return IsStartReadingForward(c);
        case CharRule::DoubleByte:
            break;
        }
        std::int64_t j = c;
        while (j - 8 >= m_known) {
            std::uint64_t word;
            std::memcpy(&word, m_text + j - 8, 8);
            if ((word & 0x8080808080808080ULL) != 0x8080808080808080ULL)
                break;
            j -= 8;  // eight bytes >= 0x80
        }
        while (j > m_known && m_text[j - 1] >= 0x80)
            --j;
        const bool start = (c - j) % 2 == 0;
        m_known = start ? c : c + 1;  // after a first byte at c - 1 and its second byte at c
        return start;
    }

private:
    bool IsStartReadingForward(std::int64_t c)
    {
        if (c < m_known)
            return false;  // inside the character that the last answer read past
        std::int64_t j = c;
        while (j > m_known && !EndsCharacter(m_text[j - 1], m_rule))
            --j;
        while (j < c)
            j += static_cast<std::int64_t>(CharLength(m_text + j, static_cast<std::size_t>(m_length - j), m_rule));
        m_known = j;  // c itself, or the start of the character after the one c is inside
        return j == c;
    }

    const uchar *m_text;
    std::int64_t m_length;
    std::int64_t m_known;  // a character start at or below every later candidate, but for IsStartReadingForward
    CharRule m_rule;
};

// The shared scan of the three searches (0-based inside, 1-based at the edges).
int Scan(const char *textArg, const char *patternArg, int textLen, int patternLen, int start, CharRule rule,
         Compare mode)
{
    if (!textArg || !patternArg || textLen <= 0 || patternLen <= 0 || start < 0)
        return 0;
    const auto *text = reinterpret_cast<const uchar *>(textArg);
    const auto *pattern = reinterpret_cast<const uchar *>(patternArg);
    const std::int64_t T = textLen, P = patternLen;
    const std::int64_t first = (start == 0 ? 1 : start) - 1;
    if (T < P || T - P < first)
        return 0;
    const std::int64_t last = T - P;  // the last candidate

    // A quick filter on the first and last pattern bytes finds candidates; MatchAt decides.
    // For a letter the filter accepts both cases (a superset), whatever the mode.
    const uchar p0 = pattern[0], pl = pattern[P - 1];
    const bool fold = mode != Compare::Exact;
    const uchar or0 = fold && IsLetter(p0) ? 0x20 : 0, orl = fold && IsLetter(pl) ? 0x20 : 0;
    const uchar want0 = p0 | or0, wantl = pl | orl;
    CharStarts starts(text, T, first, rule);

    auto tryAt = [&](std::int64_t c) {
        return starts.IsStart(c) && MatchAt(text + c, pattern, patternLen, mode, rule);
    };

    std::int64_t c = first;
#if defined(__SSE2__)
    const __m128i vOr0 = _mm_set1_epi8(static_cast<char>(or0)), vWant0 = _mm_set1_epi8(static_cast<char>(want0));
    const __m128i vOrl = _mm_set1_epi8(static_cast<char>(orl)), vWantl = _mm_set1_epi8(static_cast<char>(wantl));
    for (; c + 16 <= last + 1; c += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + c));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + c + P - 1));
        const __m128i hit =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, vOr0), vWant0), _mm_cmpeq_epi8(_mm_or_si128(b, vOrl), vWantl));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (tryAt(c + bit))
                return static_cast<int>(c + bit + 1);
            mask &= mask - 1;
        }
    }
#endif
    for (; c <= last; ++c) {
        if ((text[c] | or0) == want0 && (text[c + P - 1] | orl) == wantl && tryAt(c))
            return static_cast<int>(c + 1);
    }
    return 0;
}

}  // namespace

int PosCaseSensitive(const char *text, const char *pattern, int textLen, int patternLen, int start, CharRule rule)
{
    return Scan(text, pattern, textLen, patternLen, start, rule, Compare::Exact);
}

int PosIgnoreCase(const char *text, const char *pattern, int textLen, int patternLen, int start, CharRule rule)
{
    return Scan(text, pattern, textLen, patternLen, start, rule, Compare::FoldBoth);
}

int PosUpperPattern(const char *text, const char *pattern, int textLen, int patternLen, int start, CharRule rule)
{
    return Scan(text, pattern, textLen, patternLen, start, rule, Compare::FoldText);
}

std::string UpperPattern(std::string_view pattern, CharRule rule)
{
    std::string out(pattern);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<uchar>(out[i]);
        if (b >= 'a' && b <= 'z')
            out[i] = static_cast<char>(b & 0xDF);
        else if (IsMultiByte(rule) && b >= 0x80)  // the later bytes of a character stay as they are
            i += CharLength(reinterpret_cast<const uchar *>(out.data()) + i, out.size() - i, rule) - 1;
    }
    return out;
}

std::string ReplaceAllOccurrences(std::string_view text, std::string_view pattern, std::string_view replacement,
                                  bool caseSensitive, CharRule rule)
{
    if (text.size() > static_cast<std::size_t>(INT_MAX) || pattern.size() > static_cast<std::size_t>(INT_MAX) ||
        replacement.size() > static_cast<std::size_t>(INT_MAX))
        throw OutOfMemory();
    const std::int64_t T = static_cast<std::int64_t>(text.size());
    const std::int64_t P = static_cast<std::int64_t>(pattern.size());
    const std::int64_t R = static_cast<std::int64_t>(replacement.size());
    if (P == 0 || T < P)
        return std::string(text);

    const std::string prepared = caseSensitive ? std::string() : UpperPattern(pattern, rule);
    const char *pat = caseSensitive ? pattern.data() : prepared.data();
    auto search = [&](std::int64_t from) {
        return caseSensitive ? PosCaseSensitive(text.data(), pat, static_cast<int>(T), static_cast<int>(P),
                                                static_cast<int>(from), rule)
                             : PosUpperPattern(text.data(), pat, static_cast<int>(T), static_cast<int>(P),
                                               static_cast<int>(from), rule);
    };

    // The capacity bounds the final length: at most T / P occurrences, each growing by R - P.
    std::int64_t capacity = R > P ? T + R + (T * R) / P : T;
    if (capacity > INT_MAX) {
        // The bound is too loose to reserve: count the occurrences for the exact length instead,
        // so that a few replacements in a large file do not fail.
        std::int64_t count = 0;
        for (std::int64_t at = 1; at <= T - P + 1;) {
            const int m = search(at);
            if (m == 0)
                break;
            ++count;
            at = m + P;
        }
        capacity = T + count * (R - P);
        if (capacity > INT_MAX)
            throw OutOfMemory();
    }
    std::string result;
    try {
        result.reserve(static_cast<std::size_t>(capacity));
    } catch (const std::exception &) {
        throw OutOfMemory();
    }

    std::int64_t next = 1;    // start of the next search, 1-based
    std::int64_t copied = 1;  // first text byte not yet copied, 1-based
    while (next <= T - P + 1) {
        const int m = search(next);
        if (m == 0)
            break;
        result.append(text.data() + copied - 1, static_cast<std::size_t>(m - copied));
        result.append(replacement);
        next = copied = m + P;
    }
    result.append(text.data() + copied - 1, static_cast<std::size_t>(T - copied + 1));
    return result;
}

}  // namespace quandrel
