// Matcher: how a job finds its text in a file's text and replaces it, literally (the byte
// searches of FReplace) or as a regular expression. The job plan holds one per encoding of the
// run; count, Find, Replace and the Replace's preview go through it, so all of them match alike.
// Bytes in, values out; no Qt, no file system.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/CharRule.h"

namespace quandrel {

class Matcher {
public:
    virtual ~Matcher() = default;
    // Whether text holds a match. Throws quandrel::Error when the text cannot be matched (a
    // regular expression's limits).
    virtual bool Found(std::string_view text) const = 0;
    // text with every match replaced, left to right, without overlaps. Throws quandrel::Error.
    virtual std::string ReplaceAll(std::string_view text) const = 0;
    // How many matches ReplaceAll replaces. Throws quandrel::Error.
    virtual int Count(std::string_view text) const = 0;

    // Where each match lies, for showing it. Subject gives the text the matches are found in:
    // text itself, unless the matcher reads it in another form (a legacy file's characters as
    // UTF-8), which is then kept in buffer. ForEach calls each(from, to) for every match that
    // ReplaceAll replaces, in order, as positions in that subject, until each returns false.
    using Visit = std::function<bool(std::size_t from, std::size_t to)>;
    virtual std::string_view Subject(std::string_view text, std::string &buffer) const
    {
        (void)buffer;
        return text;
    }
    virtual void ForEach(std::string_view subject, const Visit &each) const = 0;
};

// Literal matching: the find text's bytes, ASCII letters folded unless caseSensitive, a
// match starting only at the beginning of a character under the rule.
class LiteralMatcher final : public Matcher {
public:
    LiteralMatcher(std::string find, std::string replace, bool caseSensitive, CharRule rule);
    bool Found(std::string_view text) const override;
    std::string ReplaceAll(std::string_view text) const override;
    int Count(std::string_view text) const override;
    void ForEach(std::string_view subject, const Visit &each) const override;

private:
    std::string m_find, m_replace;
    bool m_caseSensitive;
    CharRule m_rule;
};

}  // namespace quandrel
