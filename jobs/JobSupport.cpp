#include "jobs/JobSupport.h"

#include <climits>
#include <cstring>

#include "common/Fun.h"
#include "engine/FReplace.h"
#include "platform/FileSystem.h"

namespace quandrel::detail {

ResultRow MakeResultRow(const std::string &path, bool success, std::string remark, std::string encoding)
{
    const PathParts parts = SplitPath(path, fs::kPathStyle, CharRule::SingleByte);
    ResultRow row;
    row.truePath = path;
    row.success = success;
    row.fileName = AsciiLower(parts.name);
    row.extension = AsciiLower(parts.ext);
    row.folder = AsciiLower(parts.folder);
    row.lastWrite = fs::LastWriteTime(path);
    row.remark = std::move(remark);
    row.encoding = std::move(encoding);
    return row;
}

RunTexts::RunTexts(const Encodings &encodings, const std::string &find, const std::string &replace)
    : m_encodings(encodings)
{
    const auto make = [&](FileEncoding e) {
        const CodePage &page = encodings.PageFor(e);
        return EncodedTexts{encodings.Name(e), page.Rule(), page.Encode(find), page.Encode(replace)};
    };
    m_utf8 = make(FileEncoding::Utf8);
    m_legacy = make(FileEncoding::Legacy);
}

const EncodedTexts *RunTexts::For(FileEncoding encoding) const
{
    switch (encoding) {
    case FileEncoding::Utf8: return &m_utf8;
    case FileEncoding::Legacy: return &m_legacy;
    default: return nullptr;
    }
}

std::string Utf16Remark(const std::string &encodingName)
{
    return "文件为" + encodingName + "编码,未处理.";
}

SearchResult SearchFile(const std::string &path, const RunTexts &texts, bool caseSensitive, LineList &lines,
                        std::string &data)
{
    SearchResult result;
    data = fs::ReadWholeFile(path, INT_MAX, fs::LinkPolicy::Refuse);  // what LoadTextFile reads
    result.encoding = texts.encodings().Decide(data);
    result.texts = texts.For(result.encoding);
    std::size_t len = data.size();
    if (const void *nul = std::memchr(data.data(), 0, len)) {
        len = static_cast<std::size_t>(static_cast<const char *>(nul) - data.data());
        result.hadNul = true;
    }
    if (!result.texts || !result.texts->find || result.texts->find->empty())
        return result;  // UTF-16, a text this encoding cannot hold, or nothing to search
    const std::string &find = *result.texts->find;
    const CharRule rule = result.texts->rule;
    const auto pos = [&](const std::string &text, std::size_t textLen) {
        const int n = static_cast<int>(textLen), p = static_cast<int>(find.size());
        return caseSensitive ? PosCaseSensitive(text.data(), find.data(), n, p, 1, rule)
                             : PosIgnoreCase(text.data(), find.data(), n, p, 1, rule);
    };
    if (find.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
        result.found = pos(data, len);
        return result;
    }
    SplitIntoLines(lines, std::move(data));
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
