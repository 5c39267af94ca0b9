// What the three workers share: the result row built from a path, the completion guard and the
// fixed remark texts in the job's code page. Internal to jobs/.
#pragma once

#include <string>
#include <string_view>

#include "common/CharRule.h"
#include "jobs/JobEvents.h"
#include "platform/CodePage.h"

namespace quandrel::detail {

// The row for a file: the true path, and the lower-cased name, extension and folder it shows.
ResultRow MakeResultRow(const std::string &path, bool success, std::string remark, CharRule rule);

// A fixed text (UTF-8 in source) as bytes of the job's code page; fallback when the code page
// cannot write it (a single-byte Western code page has no Chinese).
std::string FixedText(const CodePage &codePage, std::string_view utf8, std::string_view fallback);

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
