// A list of name patterns as typed in the format box or the exclusion box: items separated by
// ";" or ",", the spaces around each trimmed, "!" before an item turning it into an exception,
// "/" after it making it match folders only. Each item is a glob over the whole name ("*", "?",
// "[...]"), ASCII letters in either case; "*.*" takes every name. Names are file-name bytes; an
// item or name with other than ASCII in it is compared decoded by the name rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Encoding.h"

namespace quandrel {

// Whether a format text is a list (it holds ";" or ","), read by NamePatterns, or one pattern.
bool IsPatternList(std::string_view text);

class NamePatterns final {
public:
    enum class Use { Formats, Exclusions };

    NamePatterns() = default;  // no item
    // Throws quandrel::Error naming the item at fault: an empty item, a lone "!", a malformed
    // glob, a "/" inside an item; in a format list a folder item too.
    NamePatterns(std::string_view list, Use use, const Encodings &names = Encodings());

    bool Empty() const { return m_items.empty(); }
    // A format list: some item without "!" takes the name (every name when all items have "!"),
    // and no "!" item does.
    bool Takes(std::string_view name) const;
    // An exclusion list: the last item that matches decides (an item with "!" keeps the name).
    bool Excludes(std::string_view name, bool folder) const;
    // Whether an item without "!" is exactly this text (ASCII letters in either case).
    bool Names(std::string_view item) const;

private:
    struct Item {
        std::string glob;     // as typed, trimmed, without "!" and the final "/"
        std::string decoded;  // the glob in UTF-8 when it is not ASCII
        bool negated = false, foldersOnly = false, everything = false;
        // Most items are a plain name or "*" and a plain ending: compared without the glob.
        enum class Shape { Glob, Exact, EndsWith } shape = Shape::Glob;
        std::string literal;  // lower-cased
    };
    bool Matches(const Item &item, std::string_view name, const std::string &decodedName) const;
    std::string Decoded(std::string_view name) const;

    std::vector<Item> m_items;
    bool m_anyPositive = false;
    bool m_anyDecoded = false;
    Encodings m_names;
};

}  // namespace quandrel
