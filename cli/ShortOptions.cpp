/*
 * Turns one-letter options into their long names before the main parser sees them, and holds small
 * command-line helpers: trimming the final line break of a --find-file, deciding --color, and
 * building a PATH:LINE:TEXT row. ExpandShortOptions asks the caller's takesValue about each
 * argument, so the value of an option passes through untouched. The colour sequences below are
 * used only by LinesRow.
 */
#include "cli/ShortOptions.h"

#include <cstring>

namespace quandrel::cli {

namespace {

// The letters, as rg gives them meaning. -h is taken as it is (help).
struct Letter {
    char letter;
    const char *name;
};
// Only these five letters expand; any other letter in a bundle leaves the whole argument as it is.
constexpr Letter kLetters[] = {
    {'s', "--case"},
    {'i', "--ignore-case"},
    {'n', "--lines"},
    {'l', "--files-with-matches"},
    {'w', "--word"},
};

const char *LongNameOf(char letter)
{
    for (const Letter &l : kLetters) {
        if (l.letter == letter)
            return l.name;
    }
    return nullptr;
}

// "-sn" as {"--case", "--lines"}; nullopt when some letter is no option.
std::optional<std::vector<std::string>> Expanded(const std::string &arg)
{
    // Starts at index 1 to pass over the dash. "-sx" yields nullopt because x is unknown, so no
    // part of it is expanded.
    std::vector<std::string> names;
    for (std::size_t i = 1; i < arg.size(); ++i) {
        const char *name = LongNameOf(arg[i]);
        if (!name)
            return std::nullopt;
        names.emplace_back(name);
    }
    return names;
}

// Each colour sequence begins with a reset so that no attribute of the text before it carries
// over, and kReset closes each coloured part.
constexpr const char *kReset = "\x1b[0m";
constexpr const char *kPathColour = "\x1b[0m\x1b[35m";
constexpr const char *kNumberColour = "\x1b[0m\x1b[32m";
constexpr const char *kMatchColour = "\x1b[0m\x1b[1m\x1b[31m";

}  // namespace

std::vector<std::string> ExpandShortOptions(const std::vector<std::string> &args,
                                            const std::function<bool(const std::string &)> &takesValue)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // This is tested before the short-form check: after --find, "-s" is taken as the value and
        // never expanded. A value option that comes last is passed on alone, and the parser
        // reports the missing value.
        if (takesValue(a)) {  // --find -s: "-s" is the text to find
            out.push_back(a);
            if (i + 1 < args.size())
                out.push_back(args[++i]);
            continue;
        }
        // A lone "-" is too short, and anything starting with "--" is a long option; both are
        // passed on unchanged.
        const bool isShort = a.size() >= 2 && a[0] == '-' && a[1] != '-';
        const auto names = isShort ? Expanded(a) : std::nullopt;
        if (names)
            out.insert(out.end(), names->begin(), names->end());
        else
            out.push_back(a);
    }
    return out;
}

std::string FindTextOfFile(std::string content)
{
    // CR LF is tried first so that "x\r\n" loses both bytes rather than becoming "x\r". Only one
    // break is dropped: "x\n\n" becomes "x\n", which the caller refuses.
    if (content.ends_with("\r\n"))
        content.resize(content.size() - 2);
    else if (content.ends_with('\n'))
        content.pop_back();
    return content;
}

std::optional<bool> ColourWanted(std::string_view when, bool outputIsTerminal, const char *term)
{
    if (when == "always")
        return true;
    if (when == "never")
        return false;
    // Under auto, a null TERM counts as a terminal that is not dumb.
    if (when == "auto")
        return outputIsTerminal && !(term && std::strcmp(term, "dumb") == 0);
    // Any other word, the empty one included, gives nullopt, which SetValue uses to refuse the
    // value.
    return std::nullopt;
}

std::string LinesRow(std::string_view path, long long number, std::string_view text,
                     std::span<const std::pair<std::size_t, std::size_t>> marks, bool colour)
{
    std::string out;
    // 24 extra bytes cover the two colons, the newline and the digits of the number in the plain
    // form; the escape sequences may still make the coloured form grow past this.
    out.reserve(path.size() + text.size() + 24);
    if (!colour) {
        out.append(path).append(":").append(std::to_string(number)).append(":").append(text).append("\n");
        return out;
    }
    out.append(kPathColour).append(path).append(kReset).append(":");
    out.append(kNumberColour).append(std::to_string(number)).append(kReset).append(":");
    std::size_t at = 0;
    // Marks are taken in order. A mark that starts before the end of the previous one, reaches
    // past the text, or is empty is passed over. For the text "abcabc" with marks [0,1) and [3,4),
    // the output is a coloured "a", a plain "bc", a coloured "a", then the rest "bc".
    for (const auto &[from, to] : marks) {
        if (from < at || to > text.size() || from == to)
            continue;  // an empty match has nothing to colour
        out.append(text.substr(at, from - at)).append(kMatchColour).append(text.substr(from, to - from)).append(kReset);
        at = to;
    }
    out.append(text.substr(at)).append("\n");
    return out;
}

}  // namespace quandrel::cli
