// FReplace: the byte-string searches and replace-all. Pure functions over bytes of the code
// page in use; the character rule is a parameter. No Qt, no file system, no global state.
//
// Positions are 1-based (0 means "no occurrence"); lengths are signed 32-bit. A match only ever
// starts at the beginning of a character. Letter case is ignored only in one-byte characters:
// under the double-byte rule the second byte of a two-byte character is always compared exactly.
#pragma once

#include <string>
#include <string_view>

#include "common/CharRule.h"

namespace quandrel {

// Exact bytes.
int PosCaseSensitive(const char *text, const char *pattern, int textLen, int patternLen, int start,
                     CharRule rule = CharRule::DoubleByte);

// ASCII letters equal in either case, on both sides.
int PosIgnoreCase(const char *text, const char *pattern, int textLen, int patternLen, int start,
                  CharRule rule = CharRule::DoubleByte);

// For a pattern whose character-start letters the caller has upper-cased: only the text side is
// folded; the pattern bytes are compared as given.
int PosUpperPattern(const char *text, const char *pattern, int textLen, int patternLen, int start,
                    CharRule rule = CharRule::DoubleByte);

// Every occurrence of pattern (never empty) replaced by replacement, left to right, without
// overlaps; case-insensitive mode replaces exactly what PosIgnoreCase finds. Throws
// quandrel::Error("Out of memory") when the result cannot be reserved.
std::string ReplaceAllOccurrences(std::string_view text, std::string_view pattern, std::string_view replacement,
                                  bool caseSensitive, CharRule rule = CharRule::DoubleByte);

// The pattern with every a-z byte that begins a character upper-cased (the prepared pattern of
// case-insensitive replace-all).
std::string UpperPattern(std::string_view pattern, CharRule rule);

}  // namespace quandrel
