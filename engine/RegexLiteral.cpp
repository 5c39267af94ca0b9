#include "engine/RegexLiteral.h"

#include <cctype>
#include <cstddef>

namespace quandrel {

namespace {

std::size_t Utf8Length(unsigned char b) { return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

bool IsAsciiAlnum(char c)
{
    return static_cast<unsigned char>(c) < 0x80 && std::isalnum(static_cast<unsigned char>(c));
}

// Inline option settings and verbs change how later text matches ((?i) makes it caseless).
bool ChangesOptions(std::string_view p)
{
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i] == '\\') {
            ++i;
            continue;
        }
        if (p[i] != '(')
            continue;
        const char n = p[i + 1];
        if (n == '*')
            return true;
        if (n == '?' && i + 2 < p.size()) {
            const char o = p[i + 2];
            if (o == '-' || o == '^' ||
                (std::isalpha(static_cast<unsigned char>(o)) && o != 'P' && o != 'C' && o != 'R'))
                return true;
        }
    }
    return false;
}

// Bytes after the backslash at i that a group or class scan must pass over: \c takes the next
// character with it, so "\c(" or "\c]" neither opens a group nor ends a class.
std::size_t EscapeTail(std::string_view p, std::size_t i) { return i + 1 < p.size() && p[i + 1] == 'c' ? 2 : 1; }

// Where a POSIX class such as [:alpha:] that may begin at i (a "[" inside a class) ends: the
// index of its last "]", or i when the bytes are no such class, by PCRE2's own rule.
std::size_t PosixClassEnd(std::string_view p, std::size_t i)
{
    const char terminator = p[i + 1];
    for (std::size_t j = i + 2; j < p.size(); ++j) {
        if (p[j] == '\\' && j + 1 < p.size() && (p[j + 1] == ']' || p[j + 1] == '\\'))
            ++j;
        else if ((p[j] == '[' && j + 1 < p.size() && p[j + 1] == terminator) || p[j] == ']')
            return i;
        else if (p[j] == terminator && j + 1 < p.size() && p[j + 1] == ']')
            return j + 1;
    }
    return i;
}

// The index after the group or class that begins at i (escapes and nested classes passed over).
std::size_t SkipClass(std::string_view p, std::size_t i)
{
    ++i;  // '['
    if (i < p.size() && p[i] == '^')
        ++i;
    if (i < p.size() && p[i] == ']')
        ++i;  // a leading ']' is a member
    while (i < p.size() && p[i] != ']') {
        if (p[i] == '\\')
            i += EscapeTail(p, i);
        else if (p[i] == '[' && i + 1 < p.size() && (p[i + 1] == ':' || p[i + 1] == '.' || p[i + 1] == '='))
            i = PosixClassEnd(p, i);
        ++i;
    }
    return i + 1;
}

std::size_t SkipGroup(std::string_view p, std::size_t i)
{
    int depth = 0;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '\\') {
            i += 1 + EscapeTail(p, i);
            continue;
        }
        if (c == '[') {
            i = SkipClass(p, i);
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return i + 1;
        ++i;
    }
    return i;
}

// A counted quantifier {n}, {n,} or {n,m} at i: its end and its minimum; npos when the brace is
// a literal one.
std::size_t QuantifierEnd(std::string_view p, std::size_t i, unsigned &minimum)
{
    std::size_t j = i + 1;
    minimum = 0;
    bool digits = false;
    while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) {
        minimum = minimum * 10 + static_cast<unsigned>(p[j] - '0');
        digits = true;
        ++j;
    }
    if (j < p.size() && p[j] == ',') {
        ++j;
        while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) {
            digits = true;
            ++j;
        }
    }
    if (!digits || j >= p.size() || p[j] != '}')
        return std::string_view::npos;
    return j + 1;
}

// Escapes whose argument follows in braces (or, for \c, one character).
std::size_t SkipEscape(std::string_view p, std::size_t i)
{
    const char n = p[i + 1];
    std::size_t j = i + 2;
    if (n == 'c')
        return j + 1;
    const bool braced = n == 'x' || n == 'o' || n == 'p' || n == 'P' || n == 'N' || n == 'g' || n == 'k';
    const bool named = n == 'g' || n == 'k';  // names may also stand in <> or ''
    if (braced && j < p.size() && (p[j] == '{' || (named && (p[j] == '<' || p[j] == '\'')))) {
        const char close = p[j] == '{' ? '}' : p[j] == '<' ? '>' : '\'';
        const std::size_t end = p.find(close, j + 1);
        return end == std::string_view::npos ? p.size() : end + 1;
    }
    if (n == 'x')  // \xhh
        while (j < p.size() && j < i + 4 && std::isxdigit(static_cast<unsigned char>(p[j])))
            ++j;
    if ((n == 'p' || n == 'P') && j < p.size())
        return j + 1;  // \pL: one letter names the property
    if (n == 'g' && j < p.size() && (p[j] == '-' || p[j] == '+'))
        ++j;
    if (n == 'g' || std::isdigit(static_cast<unsigned char>(n)))
        while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])))
            ++j;  // \g1, \12, \012: references and octal escapes take every digit
    return j;
}

// The run being read and the longest one ended so far.
struct Runs {
    std::string best, run;
    std::size_t lastChar = 0;  // where the last character of run begins

    void Add(std::string_view bytes)
    {
        lastChar = run.size();
        run += bytes;
    }
    void End()
    {
        if (run.size() > best.size())
            best = run;
        run.clear();
        lastChar = 0;
    }
    void DropLast()
    {
        if (lastChar < run.size())
            run.resize(lastChar);
    }
};

}  // namespace

std::string RequiredLiteral(std::string_view p)
{
    // \Q...\E quotes, and a lone \E or a comment stands between an atom and its quantifier; a
    // callout's text may hold any bracket or bar. Rather no literal than a wrong one.
    if (ChangesOptions(p) || p.find("\\Q") != std::string_view::npos || p.find("\\E") != std::string_view::npos ||
        p.find("(?#") != std::string_view::npos || p.find("(?C") != std::string_view::npos)
        return {};
    Runs runs;
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        unsigned minimum = 0;
        std::size_t end = 0;
        if (c == '\\' && i + 1 < p.size()) {
            if (IsAsciiAlnum(p[i + 1])) {
                runs.End();
                i = SkipEscape(p, i);
            } else {
                // Any other character escaped is itself, a whole UTF-8 character included.
                const std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(p[i + 1])), p.size() - i - 1);
                runs.Add(p.substr(i + 1, n));
                i += 1 + n;
            }
        } else if (c == '(' || c == '[') {
            runs.End();
            i = c == '(' ? SkipGroup(p, i) : SkipClass(p, i);
        } else if (c == '|' || c == ')' || c == '\\') {
            return {};  // an alternative at the top: no run is in every match
        } else if (c == '.' || c == '^' || c == '$') {
            runs.End();
            ++i;
        } else if (c == '*' || c == '?') {
            runs.DropLast();
            runs.End();
            ++i;
        } else if (c == '+') {
            runs.End();
            ++i;
        } else if (c == '{' && (end = QuantifierEnd(p, i, minimum)) != std::string_view::npos) {
            if (minimum == 0)
                runs.DropLast();
            runs.End();
            i = end;
        } else {
            const std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(c)), p.size() - i);
            runs.Add(p.substr(i, n));
            i += n;
        }
    }
    runs.End();
    return runs.best;
}

}  // namespace quandrel
