// A file's change as a unified diff (diff -u, git diff), in the file's own bytes: what a Replace
// preview prints, so that `patch -p1` or `git apply` makes exactly the change the Replace would.
#pragma once

#include <string>
#include <string_view>

namespace quandrel {

// The diff that turns before into after, with `context` unchanged lines around each change,
// under "--- <oldName>" and "+++ <newName>" headers; empty when they are equal. Lines end at LF;
// a CR before it is part of the line. A last line without LF is marked
// "\ No newline at end of file", as diff marks it.
std::string UnifiedDiff(std::string_view before, std::string_view after, const std::string &oldName,
                        const std::string &newName, int context = 3);

}  // namespace quandrel
