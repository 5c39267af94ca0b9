#include "jobs/U_FindThread.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/Error.h"
#include "common/Fun.h"
#include "engine/FReplace.h"
#include "jobs/JobSupport.h"
#include "platform/FileSystem.h"

namespace quandrel {

FindThread::FindThread(FindInputs inputs, JobEvents &events)
    : m_in(std::move(inputs)), m_events(events), m_texts(m_in.encodings, m_in.find)
{
}

FindThread::~FindThread() { Join(); }

void FindThread::Execute()
{
    detail::CompletionGuard completion(m_events);  // posted after the line list is released
    // Spaces are dropped as the command drops them when it checks and counts the format.
    const std::string format = RemoveSpaces(m_in.format);
    const std::string jobPattern = RightChars(format, format.empty() ? 0 : format.size() - 1);
    LineList lines;
    detail::EndWalkOnError([&] { FindInFolder(m_in.folder, jobPattern, lines); });
}

void FindThread::FindInFolder(std::string folder, const std::string &jobPattern, LineList &lines)
{
    folder = NormalizeFolderPath(folder, fs::kPathStyle);
    m_events.currentFolder(folder);
    lines.Clear();
    std::string ext = jobPattern;
    for (char c : {'#', '?'})
        ext.erase(std::remove(ext.begin(), ext.end(), c), ext.end());
    ext = AsciiLower(ext);
    const bool takeAll = ext == ".*";

    std::vector<fs::DirEntry> entries;
    if (!fs::ListFolder(folder, entries))
        return;
    for (const fs::DirEntry &entry : entries) {
        if (entry.kind == fs::EntryKind::Folder) {
            if (m_in.subFolders)
                FindInFolder(NormalizeFolderPath(folder + entry.name, fs::kPathStyle), jobPattern, lines);
            continue;
        }
        if (entry.kind != fs::EntryKind::File || fs::IsTempFileName(entry.name))
            continue;  // links are never followed; a temporary file is another run's business
        const std::string path = folder + entry.name;
        if (!takeAll && AsciiLower(SplitPath(path, fs::kPathStyle, CharRule::SingleByte).ext) != ext)
            continue;
        FindFile(path, lines);
    }
}

void FindThread::FindFile(const std::string &path, LineList &lines)
{
    int found = 0;
    bool success = false;
    std::string remark, encoding;
    m_events.currentFolder(FolderPart(path, fs::kPathStyle, CharRule::SingleByte));
    try {
        std::string data;
        const detail::SearchResult search = detail::SearchFile(path, m_texts, m_in.caseSensitive, lines, data);
        found = search.found;
        encoding = m_in.encodings.Name(search.encoding);
        lines.Clear();
        if (!search.texts && !m_in.find.empty())
            remark = detail::Utf16Remark(encoding);  // listed, so that it is not silently missed
        else
            success = true;
    } catch (const Error &e) {
        remark = e.what();
    } catch (const std::bad_alloc &) {
        remark = OutOfMemory().what();
    }
    m_events.progressStep();
    if (found > 0 || m_in.find.empty() || !remark.empty())
        m_events.addRow(detail::MakeResultRow(path, success, std::move(remark), std::move(encoding)));
}

}  // namespace quandrel
