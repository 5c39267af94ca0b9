// The longest run of bytes that every match of a regular expression must hold, read from the
// pattern's text: the literal a job searches for (memmem) before it runs the expression, as
// ripgrep does. Conservative: when in doubt (alternation at the top, inline options, \Q...\E)
// it gives nothing, which only costs speed. For a case-sensitive pattern only.
#pragma once

#include <string>
#include <string_view>

namespace quandrel {

std::string RequiredLiteral(std::string_view pattern);

}  // namespace quandrel
