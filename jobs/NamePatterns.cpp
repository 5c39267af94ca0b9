/*
 * Parses a typed list of name patterns into items and tests file and folder names against them.
 * The constructor splits the list on ";" or ",", trims each item, strips a leading "!" and a
 * trailing "/", checks the glob, and sorts it into an exact name, a "*" ending, or a general glob
 * with a lower-cased literal. Matching takes a byte-wise ASCII path when neither name nor item
 * needs decoding, and otherwise globs both in UTF-8. Takes and Excludes decode the name once per
 * call and share it across all items.
 */
#include "jobs/NamePatterns.h"

#include <algorithm>

#include "common/Error.h"
#include "common/Fun.h"
#include "common/Glob.h"

namespace quandrel {

namespace {

bool IsAscii(std::string_view text)
{
    // Any byte at or above 0x80 sends the text down the decoding path.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// text (same length as lower) equals lower with ASCII letters folded.
bool EqualsFolded(std::string_view text, std::string_view lower)
{
    // Precondition: both views have the same length; only text is folded, since lower is already
    // lower-cased.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

}  // namespace

bool IsPatternList(std::string_view text) { return text.find_first_of(";,") != std::string_view::npos; }

NamePatterns::NamePatterns(std::string_view list, Use use, const Encodings &names) : m_names(names)
{
    // Every error message begins with which box the list came from.
    const std::string what = use == Use::Formats ? "文件格式" : "排除的格式";
    const auto fail = [&](std::string_view item, const std::string &why) {
        throw Error(what + "[" + names.DecodeName(item) + "]有误: " + why);
    };
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = list.find_first_of(";,", from);
        // With end at npos, substr takes the rest of the list.
        const std::string_view typed = Trim(list.substr(from, end == std::string_view::npos ? end : end - from));
        std::string_view glob = typed;
        Item item;
        // For example, "a;" parses as one item, while "a;;b" or an empty list throws.
        if (glob.empty()) {
            // A list may end with its separator; an empty item elsewhere is a slip.
            if (end != std::string_view::npos || from == 0)
                throw Error(what + "列表[" + names.DecodeName(list) + "]中有空的格式");
        } else {
            if (glob.front() == '!') {
                item.negated = true;
                // Trimmed again so that "! x" is read as "!x".
                glob = Trim(glob.substr(1));
            }
            if (!glob.empty() && glob.back() == '/') {
                item.foldersOnly = true;
                glob.remove_suffix(1);
            }
            // Reached by an item that is only "!", "/" or "!/".
            if (glob.empty())
                fail(typed, "缺少名称");
            if (item.foldersOnly && use == Use::Formats)
                fail(typed, "文件格式不能指定文件夹");
            if (glob.find('/') != std::string_view::npos)
                fail(typed, "只能是名称,不能含有\"/\"");
            if (const std::string problem = GlobProblem(glob); !problem.empty())
                fail(typed, problem);
            item.glob = std::string(glob);
            // Only a format list treats "*.*" as every name; in an exclusion list it is an
            // ordinary glob.
            item.everything = use == Use::Formats && item.glob == "*.*";
            if (!HasGlobChars(item.glob)) {
                item.shape = Item::Shape::Exact;
                item.literal = AsciiLower(item.glob);
            } else if (item.glob.size() > 1 && item.glob[0] == '*' && !HasGlobChars(item.glob.substr(1))) {
                item.shape = Item::Shape::EndsWith;
                item.literal = AsciiLower(item.glob.substr(1));
            }
            if (!IsAscii(item.glob)) {
                item.decoded = names.DecodeName(item.glob);
                m_anyDecoded = true;
            }
            m_anyPositive = m_anyPositive || !item.negated;
            m_items.push_back(std::move(item));
        }
        if (end == std::string_view::npos)
            break;
        from = end + 1;
    }
}

std::string NamePatterns::Decoded(std::string_view name) const
{
    return IsAscii(name) ? std::string() : m_names.DecodeName(name);
}

bool NamePatterns::Matches(const Item &item, std::string_view name, const std::string &decodedName) const
{
    if (item.everything)
        return true;
    // Decoded gives an empty string for an ASCII name, so this path runs only when both sides are
    // ASCII.
    if (decodedName.empty() && item.decoded.empty()) {
        switch (item.shape) {
        case Item::Shape::Exact:
            return name.size() == item.literal.size() && EqualsFolded(name, item.literal);
        case Item::Shape::EndsWith:
            return name.size() >= item.literal.size() &&
                   EqualsFolded(name.substr(name.size() - item.literal.size()), item.literal);
        case Item::Shape::Glob:
            break;
        }
        return GlobMatch(item.glob, name, kGlobFoldAscii);
    }
    // When just one side is non-ASCII, the other side's bytes are passed as they are.
    return GlobMatch(item.decoded.empty() ? item.glob : item.decoded, decodedName.empty() ? name : decodedName,
                     kGlobFoldAscii | kGlobUtf8);
}

bool NamePatterns::Takes(std::string_view name) const
{
    const std::string decoded = Decoded(name);
    // With no positive item, every name is taken unless some "!" item matches it.
    bool taken = !m_anyPositive;
    for (const Item &item : m_items) {
        // A matching "!" item vetoes the name wherever it stands in the list.
        if (item.negated && Matches(item, name, decoded))
            return false;
        taken = taken || (!item.negated && Matches(item, name, decoded));
    }
    return taken;
}

bool NamePatterns::Excludes(std::string_view name, bool folder) const
{
    if (m_items.empty())
        return false;
    const std::string decoded = Decoded(name);
    // Walks backwards so the last matching item decides; folder-only items are skipped for files.
    // In "*.log;!keep.log", keep.log is kept.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if ((!it->foldersOnly || folder) && Matches(*it, name, decoded))
            return !it->negated;
    }
    return false;
}

bool NamePatterns::Names(std::string_view item) const
{
    // Compares the item's text case-folded, not by glob matching.
    return std::any_of(m_items.begin(), m_items.end(),
                       [&](const Item &i) { return !i.negated && AsciiLower(i.glob) == AsciiLower(item); });
}

}  // namespace quandrel
