// RegexMatcher: a Perl-compatible regular expression (PCRE2, 8-bit, JIT) over UTF-8 text.
//
// Semantics, as the README and quandrel-cli --help state them:
// - UTF mode; bytes that are no UTF-8 character never match anything, not even "." or [\s\S].
// - ^ and $ match at every line start and end (multiline); CR LF, CR and LF end lines.
// - "." does not match a line break; a pattern matches one only when it names it (\n, \R, \s...).
// - Not case-sensitive: Unicode case (\w, \d, \b and classes are Unicode too).
// - Replacement: $1..$99 and ${1}, ${name}, $$ for "$", \n \r \t and \\; an unset group gives "".
// - Empty matches count (^ inserts at every line start, x* between characters, as sed does),
//   except one right after the previous match and one at the end of a text whose last line is
//   already ended: that end is no line.
// - Each match call is bounded (match, depth and heap limits, a JIT stack): a text that needs
//   more gives quandrel::Error(kRegexLimit) instead of running for ever.
// Thread-safe: one compiled pattern is shared by every worker.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Matcher.h"

namespace quandrel {

inline constexpr const char *kRegexLimit = "正则表达式匹配超出限制,文件未修改.";
// How the refusal of a pattern that does not compile begins; PCRE2's own message follows.
inline constexpr const char *kRegexRefused = "查找的正则表达式有误: ";

class RegexMatcher final : public Matcher {
public:
    // Throws quandrel::Error "查找的正则表达式有误: MESSAGE (位置 N)" for a pattern that does not
    // compile (PCRE2's message and byte offset), and "替换的内容有误: ..." for a replacement that
    // names a group the pattern lacks. A name that several groups share (?J) stands for the
    // first of them that took part in the match.
    RegexMatcher(std::string_view pattern, std::string_view replacement, bool caseSensitive);
    ~RegexMatcher() override;
    RegexMatcher(const RegexMatcher &) = delete;
    RegexMatcher &operator=(const RegexMatcher &) = delete;

    bool Found(std::string_view text) const override;
    std::string ReplaceAll(std::string_view text) const override;
    int Count(std::string_view text) const override;
    void ForEach(std::string_view subject, const Visit &each) const override;

    // False only when text cannot hold a match: it lacks the run of bytes that every match holds
    // (ASCII letters in either case when the match is caseless). asciiOnly: text is bytes of any
    // encoding, so only an ASCII run is looked for (an ASCII character is its own byte in every
    // legacy code page).
    bool MayMatch(std::string_view text, bool asciiOnly = false) const;

private:
    struct Scratch;
    struct Piece {  // one part of the replacement: bytes, or the match of the first set group
        std::string bytes;
        std::vector<int> groups;
    };
    class Lease;

    // Calls each(start, end) for each match in order until it returns false.
    template <typename Each>
    void ForEachMatch(std::string_view text, Scratch &scratch, Each &&each) const;
    void ParseReplacement(std::string_view replacement);
    std::unique_ptr<Scratch> TakeScratch() const;
    void GiveBack(std::unique_ptr<Scratch> scratch) const;

    void *m_code = nullptr;  // pcre2_code_8, owned
    std::vector<Piece> m_replacement;
    std::string m_literal;           // every match holds it; empty: none known
    bool m_literalAscii = false;     // m_literal is ASCII
    bool m_literalCaseless = false;  // m_literal is ASCII, its letters in either case
    bool m_crlfNewlines = true;
    mutable std::mutex m_mutex;                             // guards m_spare
    mutable std::vector<std::unique_ptr<Scratch>> m_spare;  // match data and JIT stacks, reused by workers
};

}  // namespace quandrel
