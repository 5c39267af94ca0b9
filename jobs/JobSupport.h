// What the three workers share: the result row built from a path, the completion guard and the
// fixed remark texts in the job's code page. Internal to jobs/.
#pragma once

#include <string>
#include <string_view>

#include "common/CharRule.h"
#include "engine/LineList.h"
#include "jobs/JobEvents.h"
#include "platform/CodePage.h"

namespace quandrel::detail {

// The row for a file: the true path, and the lower-cased name, extension and folder it shows.
ResultRow MakeResultRow(const std::string &path, bool success, std::string remark, CharRule rule);

// A fixed text (UTF-8 in source) as bytes of the job's code page; fallback when the code page
// cannot write it (a single-byte Western code page has no Chinese).
std::string FixedText(const CodePage &codePage, std::string_view utf8, std::string_view fallback);

// Searches a file the way a job does: load into the line list, take its text, search from its
// first byte. For a find text without CR, LF or NUL bytes it searches the file's bytes before its
// first NUL instead, which gives the same answer without building the text: such a match lies
// inside one line, and a line begins a character in the raw bytes just as in the text. The file's
// bytes (or, on the slow road, its text) are left in data, so that a caller that goes on to
// rewrite the file need not read it again. Throws what LoadTextFile throws.
struct SearchResult {
    int found = 0;        // > 0 when the text holds the find text
    bool hadNul = false;  // the file holds a NUL byte
    bool isText = false;  // data is the line list's text, not the file's bytes
};
SearchResult SearchFile(const std::string &path, const std::string &find, bool caseSensitive, CharRule rule,
                        LineList &lines, std::string &data);

// Posts completed() when the job's scope ends, whether the walk returned or threw; declared
// before the job's line list so that the list is released first.
class CompletionGuard final {
public:
    explicit CompletionGuard(JobEvents &events) : m_events(events) {}
    ~CompletionGuard();
    CompletionGuard(const CompletionGuard &) = delete;
    CompletionGuard &operator=(const CompletionGuard &) = delete;

private:
    JobEvents &m_events;
};

// Runs body and swallows whatever escapes it: an error outside the per-file protection ends the
// walk without a message, and an exception must never leave a std::thread.
template <typename Body>
void EndWalkOnError(Body &&body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

}  // namespace quandrel::detail
