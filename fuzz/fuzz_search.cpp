// The three searches and replace-all against the literal reference: any disagreement aborts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Reference.h"
#include "engine/FReplace.h"

using namespace quandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const CharRule rule = static_cast<CharRule>(data[0] % 6);
    const int startPick = data[1];
    const std::size_t patternLen = 1 + data[2] % 8;
    if (size < 3 + patternLen)
        return 0;
    const std::string pattern(reinterpret_cast<const char *>(data + 3), patternLen);
    const std::string rest(reinterpret_cast<const char *>(data + 3 + patternLen), size - 3 - patternLen);
    // The replacement is the first few bytes of the rest; the text is all of it.
    const std::string replacement = rest.substr(0, data[0] / 3 % 5);
    const std::string &text = rest;

    // A start that begins a character (the searches' precondition), or one past the end.
    const auto starts = reference::CharStarts(text, rule);
    int start = 0;
    if (!text.empty()) {
        start = 1 + startPick % static_cast<int>(text.size() + 1);
        while (start > 1 && start <= static_cast<int>(text.size()) && !starts[start - 1])
            --start;
    }
    const int T = static_cast<int>(text.size()), P = static_cast<int>(pattern.size());
    if (PosCaseSensitive(text.data(), pattern.data(), T, P, start, rule) !=
        reference::Pos(text, pattern, start, rule, reference::Mode::Exact))
        std::abort();
    if (PosIgnoreCase(text.data(), pattern.data(), T, P, start, rule) !=
        reference::Pos(text, pattern, start, rule, reference::Mode::FoldBoth))
        std::abort();
    const std::string upper = reference::UpperPattern(pattern, rule);
    if (UpperPattern(pattern, rule) != upper)
        std::abort();
    if (PosUpperPattern(text.data(), upper.data(), T, P, start, rule) !=
        reference::Pos(text, upper, start, rule, reference::Mode::FoldText))
        std::abort();
    for (bool caseSensitive : {true, false}) {
        if (ReplaceAllOccurrences(text, pattern, replacement, caseSensitive, rule) !=
            reference::ReplaceAll(text, pattern, replacement, caseSensitive, rule))
            std::abort();
    }
    return 0;
}
