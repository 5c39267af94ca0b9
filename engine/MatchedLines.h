// The lines that hold matches, as Find shows them (quandrel-cli find --lines, the results pane):
// each with its number, its text for display and where the matches lie in that text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Matcher.h"

namespace quandrel {

struct MatchedLine {
    std::int64_t number = 0;  // the first line is 1
    std::string text;         // UTF-8, without its line end (LF, or CR LF)
    // The matched parts of text as [from, to) byte offsets, in order; an empty match is empty.
    std::vector<std::pair<std::size_t, std::size_t>> marks;
};

// Bytes of a subject as UTF-8 for display. It is given whole characters only: a line's text
// between the ends of its matches.
using ShowText = std::function<std::string(std::string_view)>;

// Every line of subject (lines end at LF) that a match of matcher touches, in order; a match
// that spans line breaks marks its part of each line. Throws what the matcher throws.
std::vector<MatchedLine> MatchedLines(std::string_view subject, const Matcher &matcher, const ShowText &show);

}  // namespace quandrel
