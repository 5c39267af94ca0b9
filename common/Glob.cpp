/*
 * Matches a pattern against a whole text by walking both in step, recursing at each "*" to try
 * every later text position. Outcomes other than match and no-match let a failed inner try stop
 * the outer loops at once. GlobMatch works on the raw bytes, or with kGlobUtf8 first turns both
 * strings into zero-ended code-point arrays so "?" and sets take a whole character. Bracket reads
 * one "[...]" set, KnownClass and InClass handle "[:name:]" classes, and GlobProblem checks the
 * same set syntax up front without matching.
 */
#include "common/Glob.h"

#include <cstring>
#include <vector>

namespace quandrel {

namespace {

// kAbortAll means the text ran out or the pattern is broken, so no later start can match either;
// kAbortToStarStar means a single "*" would have to cross a "/", which only an enclosing "**" may
// still retry.
enum Outcome { kMatch, kNoMatch, kAbortAll, kAbortToStarStar };

template <typename C>
C Fold(C c, bool fold)
{
    return fold && c >= 'A' && c <= 'Z' ? static_cast<C>(c - 'A' + 'a') : c;
}

template <typename C>
bool InClass(std::string_view name, C c)
{
    if (c >= 0x80)
        return false;  // the classes are ASCII ones, as git's are
    const int b = static_cast<int>(c);
    const bool upper = b >= 'A' && b <= 'Z', lower = b >= 'a' && b <= 'z', digit = b >= '0' && b <= '9';
    const bool print = b >= 0x20 && b < 0x7F, space = b == ' ' || (b >= '\t' && b <= '\r');
    if (name == "alnum")
        return upper || lower || digit;
    if (name == "alpha")
        return upper || lower;
    if (name == "blank")
        return b == ' ' || b == '\t';
    if (name == "cntrl")
        return b < 0x20 || b == 0x7F;
    if (name == "digit")
        return digit;
    if (name == "graph")
        return print && b != ' ';
    if (name == "lower")
        return lower;
    if (name == "print")
        return print;
    if (name == "punct")
        return print && b != ' ' && !(upper || lower || digit);
    if (name == "space")
        return space;
    if (name == "upper")
        return upper;
    return name == "xdigit" && (digit || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'));
}

bool KnownClass(std::string_view name)
{
    static constexpr std::string_view kNames[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                                  "lower", "print", "punct", "space", "upper", "xdigit"};
    for (std::string_view n : kNames)
        if (n == name)
            return true;
    return false;
}

// A "[...]" at p (just after the "["), against t; p is left on its closing "]".
template <typename C>
Outcome Bracket(const C *&p, C t, bool fold, bool pathName)
{
    C pc = *p;
    if (pc == '^')
        pc = '!';
    // Both "!" and "^" negate. A "]" right after the opener or the negation is taken as a member,
    // because the loop tests for "]" only after handling the first item.
    const bool negated = pc == '!';
    if (negated)
        pc = *++p;
    C prev = 0;
    bool matched = false;
    do {
        if (!pc)
            return kAbortAll;
        if (pc == '\\') {
            pc = *++p;
            if (!pc)
                return kAbortAll;
            matched = matched || Fold(t, fold) == Fold(pc, fold);
        } else if (pc == '-' && prev && p[1] && p[1] != ']') {
            pc = *++p;
            if (pc == '\\' && !(pc = *++p))
                return kAbortAll;
            // With folding a range also matches through the other case: "[A-Z]" takes "q" via 'Q',
            // and "[a-z]" takes "Q" via 'q'.
            matched = matched || (t >= prev && t <= pc) || (fold && Fold(t, true) >= prev && Fold(t, true) <= pc) ||
                      (fold && t >= 'a' && t <= 'z' && static_cast<C>(t - 'a' + 'A') >= prev &&
                       static_cast<C>(t - 'a' + 'A') <= pc);
            pc = 0;  // a range is no start of the next one
        } else if (pc == '[' && p[1] == ':') {
            const C *s = p += 2;
            while (*p && *p != ']')
                ++p;
            if (!*p)
                return kAbortAll;
            if (p - s < 1 || p[-1] != ':') {  // no ":]": a plain "["
                // Steps back onto the "[" itself, so the loop's advance resumes at the ":" and the
                // "[" counts as an ordinary member.
                p = s - 2;
                pc = '[';
                matched = matched || t == pc;
            } else {
                std::string name;
                for (const C *q = s; q < p - 1; ++q)
                    name += static_cast<char>(*q);
                // An unknown class name makes the whole pattern fail rather than just this set.
                if (!KnownClass(name))
                    return kAbortAll;
                // With folding, "[:upper:]" and "[:lower:]" take any ASCII letter.
                matched = matched || InClass(name, t) ||
                          (fold && (name == "upper" || name == "lower") && InClass("alpha", t));
                pc = 0;
            }
        } else {
            matched = matched || Fold(t, fold) == Fold(pc, fold);
        }
        prev = pc;
        pc = *++p;
    } while (pc != ']');
    // Under kGlobPathName a set never matches "/", negated or not.
    if (matched == negated || (pathName && t == '/'))
        return kNoMatch;
    return kMatch;
}

template <typename C>
const C *FindSlash(const C *t)
{
    while (*t && *t != '/')
        ++t;
    return *t ? t : nullptr;
}

template <typename C>
Outcome Wild(const C *p, const C *t, const C *start, unsigned flags)
{
    const bool fold = flags & kGlobFoldAscii, pathName = flags & kGlobPathName;
    for (; *p; ++t, ++p) {
        C pc = *p;
        const C tc = *t;
        // The text ended while the pattern still wants a character; no later starting point has
        // more text, so the whole match is given up.
        if (!tc && pc != '*')
            return kAbortAll;
        switch (pc) {
        case '\\':
            // The character after "\" is compared as itself, even "*", "?" or "[".
            pc = *++p;
            [[fallthrough]];
        default:
            if (Fold(tc, fold) != Fold(pc, fold))
                return kNoMatch;
            continue;
        case '?':
            if (pathName && tc == '/')
                return kNoMatch;
            continue;
        case '[': {
            // Bracket leaves p on the closing "]", so the loop's ++p moves past the set.
            ++p;
            const Outcome o = Bracket(p, tc, fold, pathName);
            if (o != kMatch)
                return o;
            continue;
        }
        case '*':
            break;
        }
        bool crossSlash = !pathName;
        if (*++p == '*') {
            // before is the character ahead of the first "*" of the run.
            const C *before = p - 2;
            while (*++p == '*') {
            }
            if (pathName && (before < start || *before == '/') && (!*p || *p == '/' || (p[0] == '\\' && p[1] == '/'))) {
                if (*p == '/' && Wild(p + 1, t, start, flags) == kMatch)
                    return kMatch;  // "**/" also stands for no folder at all
                crossSlash = true;
            }
        }
        // The pattern ends in a star: it takes the rest of the text unless a single "*" would have
        // to cross a "/".
        if (!*p) {
            if (!crossSlash && FindSlash(t))
                return kAbortToStarStar;
            return kMatch;
        }
        if (!crossSlash && *p == '/') {
            const C *slash = FindSlash(t);
            if (!slash)
                return kAbortAll;
            t = slash;  // the loop's step takes both "/" as matched
            continue;
        }
        // Tries the rest of the pattern at each text position, the current one first, until a try
        // succeeds or aborts; a single "*" gives up with kAbortToStarStar once it would pass a
        // "/".
        for (C c = *t;; c = *++t) {
            if (!c)
                return kAbortAll;
            const Outcome o = Wild(p, t, start, flags);
            if (o != kNoMatch) {
                // A "**" swallows kAbortToStarStar from inner single stars and keeps scanning.
                if (!crossSlash || o != kAbortToStarStar)
                    return o;
            } else if (!crossSlash && c == '/') {
                return kAbortToStarStar;
            }
        }
    }
    // The pattern is used up: it is a match only if the text is too.
    return *t ? kNoMatch : kMatch;
}

// UTF-8 as code points, each byte that is no character kept apart (above the Unicode range).
std::vector<char32_t> CodePoints(std::string_view s)
{
    std::vector<char32_t> out;
    // One slot more for the terminating zero that Wild stops on.
    out.reserve(s.size() + 1);
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80             ? 1
                              : (b & 0xE0) == 0xC0 ? 2
                              : (b & 0xF0) == 0xE0 ? 3
                              : (b & 0xF8) == 0xF0 ? 4
                                                   : 0;
        // A sequence running past the end, or a lead of C0 or C1, which can only give overlong
        // forms, is no character.
        bool ok = n > 0 && i + n <= s.size() && !(n > 1 && b < 0xC2);
        // 0x7F >> n keeps the payload bits of the lead: 0x1F for n=2, 0x0F for n=3, 0x07 for n=4.
        char32_t cp = n == 1 ? b : n ? (b & (0x7F >> n)) : 0;
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            // A stray byte becomes 0x110000 plus its value, for example 0x80 gives 0x110080, so it
            // matches only the same stray byte and never a real character or the end mark.
            out.push_back(0x110000 + b);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n;
    }
    out.push_back(0);
    return out;
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view text, unsigned flags)
{
    if ((flags & kGlobUtf8) != 0) {
        const std::vector<char32_t> p = CodePoints(pattern), t = CodePoints(text);
        // Both scans start at the first pattern element so Wild can tell a "**" at the pattern's
        // start.
        return Wild(p.data(), t.data(), p.data(), flags) == kMatch;
    }
    // The copies give zero-ended buffers; reading them as unsigned char makes high bytes compare
    // as 0x80 and above, which InClass rejects.
    const std::string p(pattern), t(text);
    const auto *pp = reinterpret_cast<const unsigned char *>(p.c_str());
    return Wild(pp, reinterpret_cast<const unsigned char *>(t.c_str()), pp, flags) == kMatch;
}

std::string GlobProblem(std::string_view pattern)
{
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            if (++i == pattern.size())
                return "以\"\\\"结尾";
            continue;
        }
        if (pattern[i] != '[')
            continue;
        // A set must close; its classes must be known. Try it on an empty character set.
        std::size_t j = i + 1;
        // Skips a negation and a leading "]", which belong to the set just as Bracket reads them.
        if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^'))
            ++j;
        if (j < pattern.size() && pattern[j] == ']')
            ++j;
        for (; j < pattern.size() && pattern[j] != ']'; ++j) {
            if (pattern[j] == '\\')
                ++j;
            else if (pattern[j] == '[' && j + 1 < pattern.size() && pattern[j + 1] == ':') {
                // A "[:" with no later ":]" is left as ordinary members here.
                const std::size_t end = pattern.find(":]", j + 2);
                if (end != std::string_view::npos) {
                    if (!KnownClass(pattern.substr(j + 2, end - j - 2)))
                        return "未知的字符类[" + std::string(pattern.substr(j, end + 2 - j)) + "]";
                    // Jumps to the "]" of ":]" so that ++j moves past the class.
                    j = end + 1;
                }
            }
        }
        // Example: "a[b" runs off the end and yields the unclosed-set message.
        if (j >= pattern.size())
            return "\"[\"没有对应的\"]\"";
        i = j;
    }
    return {};
}

bool HasGlobChars(std::string_view pattern) { return pattern.find_first_of("*?[\\") != std::string_view::npos; }

}  // namespace quandrel
