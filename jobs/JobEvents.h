// What a job reports, and the one interface through which it reports it. The windows implement
// it with an ordered queued channel to the UI thread; tests implement it with a recorder.
// Names are file-name bytes as the file system gives them; remarks are UTF-8 or an error text that
// holds such a name (Encodings::DecodeName shows both).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/MatchedLines.h"
#include "engine/UnifiedDiff.h"

namespace quandrel {

// A file as a Replace preview read it: a Replace of the previewed files replaces it only while
// it is still so, so that what was looked at is what gets changed.
struct ContentMark {
    std::int64_t size = 0, mtimeSec = 0, mtimeNsec = 0;
    std::uint64_t hash = 0;  // of the file's bytes
    bool operator==(const ContentMark &) const = default;
};

// One result row as a job reports it: what the row shows, and the true path of the file so that
// opening it or deleting it never depends on the texts shown (decoded for display).
struct ResultRow {
    std::string truePath;                    // the file as the file system names it
    bool success = false;                    // column 1: "完成" when true, "失败" otherwise
    std::string fileName;                    // column 2, as on disk
    std::string extension;                   // column 3, as on disk, with its dot; may be empty
    std::string folder;                      // column 4, as on disk, ends with the separator
    std::optional<std::int64_t> lastWrite;   // column 5: seconds since the epoch on the two-second grid
    std::string remark;                      // column 6
    std::string encoding;                    // the file's encoding as read ("UTF-8", "GBK"...); empty when unread
    bool pending = false;                    // a preview's row: the file would be replaced ("待替换")
    std::optional<int> count;                // column 8: the matches found, replaced or to be replaced
    std::optional<ContentMark> previewedAs;  // a pending row's file as the preview read it
};

// A row change of the Restore delete pass: columns 1 and 6 of row `row` (0 is the first).
struct RowChange {
    int row = 0;
    bool success = false;
    std::string remark;
};

class JobEvents {
public:
    virtual ~JobEvents() = default;
    virtual void currentFolder(std::string folder) = 0;  // edtCurrentFloder shows it
    virtual void progressStep() = 0;                     // the gauge advances by one
    virtual void addRow(ResultRow row) = 0;              // AddResultRow
    virtual void changeRow(RowChange change) = 0;        // Restore delete pass only
    // The job stopped before the end of its walk (memory ran out...): the rows posted so far are
    // those of the files it handled, and the rest were not looked at. Posted once, just before
    // completed(). A job that ends early is a failure, never a success.
    virtual void endedEarly(std::string reason) { (void)reason; }
    // The job was asked to stop (JobPlan::stop) and did, before the end of its walk or of the
    // Restore delete pass: the rows posted so far are those of the files it handled, each
    // whole; the rest were not touched. Posted once, just before completed(), never together
    // with endedEarly(). Not a failure: it is what the user asked for.
    virtual void stopped() { }
    // A Replace preview's change of one file, as hunks in the file's own bytes, names "a/NAME"
    // and "b/NAME" relative to the chosen folder; posted just before its pending row.
    virtual void previewed(FileDiff diff) { (void)diff; }
    // The lines of one file that hold matches, for a Find that asked for them; posted just
    // before the file's row.
    virtual void foundLines(FoundLines lines) { (void)lines; }
    virtual void completed() = 0;  // always the last event of a job
};

}  // namespace quandrel
