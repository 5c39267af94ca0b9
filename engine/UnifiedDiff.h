// A file's change as a unified diff (diff -u, git diff), in the file's own bytes: what a Replace
// preview prints, so that `patch -p1` or `git apply` makes exactly the change the Replace would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The diff that turns before into after, with `context` unchanged lines around each change,
// under "--- <oldName>" and "+++ <newName>" headers; empty when they are equal. Lines end at LF;
// a CR before it is part of the line. A last line without LF is marked
// "\ No newline at end of file", as diff marks it.
std::string UnifiedDiff(std::string_view before, std::string_view after, const std::string &oldName,
                        const std::string &newName, int context = 3);

// One change of a unified diff as it is shown: a run of removed lines and the added lines that
// follow it, each line without its line end (a CR before the LF is part of that end), in the
// diff's own bytes.
struct DiffChange {
    long oldLine = 0;  // the number of the first removed line (or where the added ones go)
    long newLine = 0;  // the number of the first added line
    std::vector<std::string_view> removed, added;
};

// The changes of a diff as UnifiedDiff makes it, in order; views into diff.
std::vector<DiffChange> DiffChanges(std::string_view diff);

}  // namespace quandrel
