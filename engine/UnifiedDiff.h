// A file's change as hunks (what diff -u shows), in the file's own bytes: what a Replace preview
// yields. The unified-diff printer, the JSON rows and the results pane all render these hunks,
// so that `patch -p1` or `git apply` makes exactly the change the Replace would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// One line of a hunk: ' ' kept, '-' removed, '+' added. text holds the line with its LF, or
// without one when it is the last line of a file that does not end with LF.
struct DiffLine {
    char kind = ' ';
    std::string text;
};

// A stretch of the file with its changes and the unchanged lines around them. oldFirst and
// newFirst number the first line of each side from 1; a side of no lines numbers the line that
// would follow its place.
struct Hunk {
    long oldFirst = 0, oldCount = 0;
    long newFirst = 0, newCount = 0;
    std::vector<DiffLine> lines;
};

// The change of one file: its names as the headers give them (e.g. "a/NAME", "b/NAME") and its
// hunks; no hunks when nothing changed.
struct FileDiff {
    std::string oldName, newName;
    std::vector<Hunk> hunks;
    bool empty() const { return hunks.empty(); }
};

// The hunks that turn before into after, with `context` unchanged lines around each change, as
// diff -u makes them: lines end at LF (a CR before it is part of the line); changes whose
// context lines would touch share one hunk.
FileDiff DiffFiles(std::string_view before, std::string_view after, std::string oldName, std::string newName,
                   int context = 3);

// The unified diff text of a change: "--- NAME" and "+++ NAME" headers written as git writes
// them, the hunks under "@@ -a,b +c,d @@", "\ No newline at end of file" after a last line
// without LF. Empty when nothing changed.
std::string UnifiedText(const FileDiff &diff);

// DiffFiles printed by UnifiedText.
std::string UnifiedDiff(std::string_view before, std::string_view after, const std::string &oldName,
                        const std::string &newName, int context = 3);

// A name as git's diff headers write it: bare when it holds only printable ASCII other than '"'
// and '\'; else in double quotes with C escapes (\t, \n, \", \\ ...) and octal ones for other
// bytes.
std::string QuotedName(std::string_view name);

// One change as it is shown: a run of removed lines and the added lines that follow it, each
// line without its line end (LF and a CR before it), in the diff's own bytes.
struct DiffChange {
    long oldLine = 0;  // the number of the first removed line (or where the added ones go)
    long newLine = 0;  // the number of the first added line
    std::vector<std::string_view> removed, added;
};

// The changes of a diff, in order; views into diff.
std::vector<DiffChange> DiffChanges(const FileDiff &diff);

}  // namespace quandrel
