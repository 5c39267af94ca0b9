// Name patterns: "*", "?" and "[...]" as git's ignore rules read them ("**" across folders,
// "[[:digit:]]"-style classes, "\" quoting the next character, braces plain). The same matcher
// serves the format lists, the exclusions and the ignore rules. Bytes in, no global state.
#pragma once

#include <string>
#include <string_view>

namespace quandrel {

enum GlobFlags : unsigned {
    kGlobPathName = 1,   // "*" and "?" stop at "/", "**" between slashes crosses folders
    kGlobFoldAscii = 2,  // 'A'-'Z' and 'a'-'z' are the same
    kGlobUtf8 = 4,       // "?" and a "[...]" take a whole UTF-8 character, not one byte
};

// Whether text matches pattern as a whole.
bool GlobMatch(std::string_view pattern, std::string_view text, unsigned flags = 0);

// Empty when pattern is well formed, else what is wrong with it (an unclosed "[", an unknown
// "[:class:]", a "\" at the end). A malformed pattern matches nothing.
std::string GlobProblem(std::string_view pattern);

// Whether pattern holds "*", "?", "[" or "\": otherwise it is compared as plain text.
bool HasGlobChars(std::string_view pattern);

}  // namespace quandrel
