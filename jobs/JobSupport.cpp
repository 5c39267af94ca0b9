#include "jobs/JobSupport.h"

#include "common/Fun.h"
#include "platform/FileSystem.h"

namespace quandrel::detail {

ResultRow MakeResultRow(const std::string &path, bool success, std::string remark, CharRule rule)
{
    const PathParts parts = SplitPath(path, fs::kPathStyle, rule);
    ResultRow row;
    row.truePath = path;
    row.success = success;
    row.fileName = AsciiLower(parts.name);
    row.extension = AsciiLower(parts.ext);
    row.folder = AsciiLower(parts.folder);
    row.lastWrite = fs::LastWriteTime(path);
    row.remark = std::move(remark);
    return row;
}

std::string FixedText(const CodePage &codePage, std::string_view utf8, std::string_view fallback)
{
    if (auto bytes = codePage.Encode(utf8))
        return *bytes;
    return std::string(fallback);
}

CompletionGuard::~CompletionGuard()
{
    try {
        m_events.completed();
    } catch (...) {
        // A receiver that throws on completion must not take the process down from a destructor.
    }
}

}  // namespace quandrel::detail
