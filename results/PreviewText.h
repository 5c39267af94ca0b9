// A file's previewed change as the pane below the results list shows it: each changed line before
// and after, with its line number, the removed and the added part marked, and a long line cut
// around its change with "…", so that a megabyte line is never laid out whole.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "engine/MatchedLines.h"
#include "engine/UnifiedDiff.h"
#include "platform/Encoding.h"

namespace quandrel {

// diff: a file's hunks in its own bytes, as a Replace preview makes them. Lines are shown
// by the names rule (valid UTF-8 as it is, else the legacy code page).
QString PreviewHtml(const FileDiff &diff, const Encodings &encodings);

// A Find's lines of one file: each with its number, its matches marked, and a long line cut
// around its first match.
QString MatchesHtml(const FoundLines &lines);

// The part of a line that is shown, and where its marked part lies in it.
struct ShownLine {
    QString text;
    qsizetype markFrom = 0, markTo = 0;
};
// line with its changed part [from, to) cut to about width characters around that part.
ShownLine CutAround(const QString &line, qsizetype from, qsizetype to, qsizetype width = 200);

}  // namespace quandrel
