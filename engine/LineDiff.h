// Which lines of two texts a shortest edit script removes and adds (Myers' difference
// algorithm over lines), the base of the preview's hunks.
#pragma once

#include <string_view>
#include <vector>

namespace quandrel {

// Marks the lines of a that are removed and the lines of b that are added, so that the
// unmarked lines of both, in order, are equal one for one. The lines both texts share at their
// ends are never marked; nor, where the search would cost too much, is an optimal script
// promised: then the lines between are marked whole.
void MarkChangedLines(const std::vector<std::string_view> &a, const std::vector<std::string_view> &b,
                      std::vector<char> &removed, std::vector<char> &added);

}  // namespace quandrel
