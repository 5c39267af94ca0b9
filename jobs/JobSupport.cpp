#include "jobs/JobSupport.h"

#include <climits>
#include <cstring>

#include "common/Fun.h"
#include "engine/FReplace.h"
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

SearchResult SearchFile(const std::string &path, const std::string &find, bool caseSensitive, CharRule rule,
                        LineList &lines, std::string &data)
{
    SearchResult result;
    const auto pos = [&](const std::string &text, std::size_t len) {
        const int textLen = static_cast<int>(len), findLen = static_cast<int>(find.size());
        return caseSensitive ? PosCaseSensitive(text.data(), find.data(), textLen, findLen, 1, rule)
                             : PosIgnoreCase(text.data(), find.data(), textLen, findLen, 1, rule);
    };
    if (find.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
        data = fs::ReadWholeFile(path, INT_MAX);  // what LoadTextFile reads
        std::size_t len = data.size();
        if (const void *nul = std::memchr(data.data(), 0, len)) {
            len = static_cast<std::size_t>(static_cast<const char *>(nul) - data.data());
            result.hadNul = true;
        }
        result.found = pos(data, len);
        return result;
    }
    LoadTextFile(lines, path);
    result.hadNul = lines.HadNul();
    data = TakeLineListText(lines);
    result.isText = true;
    result.found = pos(data, data.size());
    return result;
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
