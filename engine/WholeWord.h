// Whole-word matching as a regular expression: a match counts only where neither the character
// before it nor the one after it is a word character (a Unicode letter, digit, mark or connector
// such as "_"). A literal text is quoted into an expression whose letters fold as the literal
// search folds them (ASCII only), so a whole-word search runs on the expression matcher, which
// reads every file in its own encoding.
#pragma once

#include <string>
#include <string_view>

namespace quandrel {

// The expression for find (UTF-8): a regular expression when regex, else literal text.
std::string WholeWordPattern(std::string_view find, bool regex, bool caseSensitive);

// A literal replacement text as the expression matcher's replacement: "$" and "\" quoted.
std::string LiteralReplacement(std::string_view replace);

}  // namespace quandrel
