// A small, literal reference of the searches and of replace-all, written straight from the
// rules, one candidate at a time. The fast engine must agree with it on every input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/CharRule.h"

namespace quandrel::reference {

enum class Mode { Exact, FoldBoth, FoldText };

inline unsigned char Fold(unsigned char b) { return (b >= 0x61 && b <= 0x7A) ? (b & 0xDF) : b; }

// How many bytes the character at s[i] takes under a legacy rule, read from the lead-byte
// tables as written (1 for the UTF-8 and single-byte rules, which the callers treat apart).
inline std::size_t Length(std::string_view s, std::size_t i, CharRule rule)
{
    auto byte = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
    auto digit = [](unsigned char c) { return 0x30 <= c && c <= 0x39; };
    const unsigned char b = byte(0);
    switch (rule) {
    case CharRule::DoubleByte:
        return b >= 0x80 ? 2 : 1;
    case CharRule::ShiftJis:
        return (0x81 <= b && b <= 0x9F) || (0xE0 <= b && b <= 0xFC) ? 2 : 1;
    case CharRule::EucJp:
        if (b == 0x8F)  // three bytes when both that follow are high, else two
            return byte(1) >= 0x80 && byte(2) >= 0x80 ? 3 : 2;
        return b == 0x8E || (0xA1 <= b && b <= 0xFE) ? 2 : 1;
    case CharRule::Gb18030:
        if (b < 0x81 || b == 0xFF)
            return 1;
        return digit(byte(1)) && 0x81 <= byte(2) && byte(2) <= 0xFE && digit(byte(3)) ? 4 : 2;
    default:
        return 1;
    }
}

// Which bytes of s begin a character, reading from its first byte.
inline std::vector<bool> CharStarts(std::string_view s, CharRule rule)
{
    std::vector<bool> starts(s.size(), false);
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (rule == CharRule::Utf8) {
            starts[i] = (b & 0xC0) != 0x80;
            ++i;
        } else {
            starts[i] = true;
            i += Length(s, i, rule);  // the bytes after the first belong to this character
        }
    }
    return starts;
}

// 1-based result, 0 for none; start 0 and 1 both mean the first byte.
inline int Pos(std::string_view text, std::string_view pattern, int start, CharRule rule, Mode mode)
{
    const int T = static_cast<int>(text.size()), P = static_cast<int>(pattern.size());
    int S = start == 0 ? 1 : start;
    if (P < 1 || T < P || T - P < S - 1)
        return 0;
    const std::vector<bool> patternStarts = CharStarts(pattern, rule);
    auto t = [&](int pos) { return static_cast<unsigned char>(text[pos - 1]); };
    auto p = [&](int k) { return static_cast<unsigned char>(pattern[k - 1]); };
    // Pattern byte k against text byte c + k - 1; letters fold only where the pattern's
    // character structure says a character begins.
    auto equal = [&](int c, int k) {
        const unsigned char a = t(c + k - 1), b = p(k);
        if (mode == Mode::Exact || !patternStarts[k - 1])
            return a == b;
        return mode == Mode::FoldBoth ? Fold(a) == Fold(b) : Fold(a) == b;
    };
    const int last = T - P + 1;
    int c = S;
    while (c <= last) {
        const bool candidate = rule != CharRule::Utf8 || (t(c) & 0xC0) != 0x80;
        if (candidate && equal(c, 1)) {
            bool all = true;
            for (int k = P; k >= 2 && all; --k)
                all = equal(c, k);
            if (all)
                return c;
        }
        c += rule == CharRule::Utf8 ? 1 : static_cast<int>(Length(text, static_cast<std::size_t>(c - 1), rule));
    }
    return 0;
}

inline std::string UpperPattern(std::string_view pattern, CharRule rule)
{
    std::string out(pattern);
    const std::vector<bool> starts = CharStarts(pattern, rule);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (starts[i] && b >= 0x61 && b <= 0x7A)
            out[i] = static_cast<char>(b & 0xDF);
    }
    return out;
}

inline std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement,
                              bool caseSensitive, CharRule rule)
{
    if (text.size() < pattern.size() || pattern.empty())
        return std::string(text);
    const std::string pat = caseSensitive ? std::string(pattern) : reference::UpperPattern(pattern, rule);
    const Mode mode = caseSensitive ? Mode::Exact : Mode::FoldText;
    std::string out;
    int next = 1, copied = 1;
    const int P = static_cast<int>(pattern.size());
    for (;;) {
        const int m = Pos(text, pat, next, rule, mode);
        if (m == 0)
            break;
        out.append(text.substr(copied - 1, m - copied));
        out.append(replacement);
        next = copied = m + P;
        if (next > static_cast<int>(text.size()))
            break;
    }
    out.append(text.substr(copied - 1));
    return out;
}

}  // namespace quandrel::reference
