#include "jobs/U_ReplaceThread.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/Error.h"
#include "common/Fun.h"
#include "engine/FReplace.h"
#include "jobs/JobSupport.h"
#include "platform/FileSystem.h"

namespace quandrel {

namespace {

std::string Without(std::string text, char c)
{
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

}  // namespace

ReplaceThread::ReplaceThread(ReplaceInputs inputs, JobEvents &events)
    : m_in(std::move(inputs)), m_events(events), m_texts(m_in.encodings, m_in.find, m_in.replace)
{
    // Spaces are dropped as the command drops them when it checks and counts the format.
    m_takeAll = RemoveSpaces(m_in.format) == "*.*";
}

ReplaceThread::~ReplaceThread() { Join(); }

fs::Durability ReplaceThread::Durability() const
{
    return m_in.durable ? fs::Durability::Flush : fs::Durability::NoFlush;
}

void ReplaceThread::Execute()
{
    detail::CompletionGuard completion(m_events);  // posted after the line list is released
    LineList lines;
    detail::EndWalkOnError([&] { ReplaceInFolder(m_in.folder, lines); });
}

void ReplaceThread::ReplaceInFolder(std::string folder, LineList &lines)
{
    folder = NormalizeFolderPath(folder, fs::kPathStyle);
    m_events.currentFolder(folder);
    lines.Clear();
    std::string ext = m_in.format;
    for (char c : {'*', '#', '?', ' '})
        ext = Without(std::move(ext), c);
    ext = AsciiLower(ext);

    std::vector<fs::DirEntry> entries;
    if (!fs::ListFolder(folder, entries))
        return;
    for (const fs::DirEntry &entry : entries) {
        if (entry.kind == fs::EntryKind::Folder) {
            if (m_in.subFolders)
                ReplaceInFolder(NormalizeFolderPath(folder + entry.name, fs::kPathStyle), lines);
            continue;
        }
        if (entry.kind != fs::EntryKind::File)
            continue;  // symbolic links and special files are never followed or written
        const std::string path = folder + entry.name;
        if (fs::IsTempFileName(entry.name)) {
            fs::RemoveStaleTempFile(path);  // left behind by a run that was killed mid-save
            continue;
        }
        const std::string fileExt = AsciiLower(SplitPath(path, fs::kPathStyle, CharRule::SingleByte).ext);
        if (fileExt == ".mvk")
            continue;
        if (!m_takeAll && fileExt != ext)
            continue;
        ReplaceFile(path, lines);
    }
}

void ReplaceThread::ReplaceFile(const std::string &path, LineList &lines)
{
    int found = 0;
    bool success = false;
    std::string remark, encoding;
    m_events.currentFolder(FolderPart(path, fs::kPathStyle, CharRule::SingleByte));
    try {
        std::string text;
        const detail::SearchResult search = detail::SearchFile(path, m_texts, m_in.caseSensitive, lines, text);
        found = search.found;
        encoding = m_in.encodings.Name(search.encoding);
        if (!search.texts) {
            remark = detail::Utf16Remark(encoding);  // never searched as bytes of another encoding
        } else if (found > 0 && search.hadNul) {
            // The list stops at the first NUL: saving it would cut the file.
            remark = "文件含有NUL字节,未修改.";
        } else if (found > 0 && !search.texts->replace) {
            // No byte of another encoding is ever written into the file.
            remark = "替换的内容无法用" + encoding + "编码写入,文件未修改.";
        } else {
            if (found > 0) {
                // Replacing the file would leave its other names with the old text, and
                // rewriting it in place is not safe against a kill: it is left alone.
                if (const unsigned names = fs::HardLinkCount(path); names > 1)
                    throw Error("文件有" + std::to_string(names) + "个硬链接,未修改.");
                if (m_in.backup)
                    fs::CopyFileNoReplace(path, path + ".mvk", Durability());  // an existing backup stays as it is
                if (!search.isText) {
                    // The bytes become the line list and its text, as LoadTextFile and LineListText make them.
                    SplitIntoLines(lines, std::move(text));
                    text = TakeLineListText(lines);
                }
                std::string replaced = ReplaceAllOccurrences(text, *search.texts->find, *search.texts->replace,
                                                             m_in.caseSensitive, search.texts->rule);
                text = std::string();
                SetLineListText(lines, std::move(replaced));
                fs::SetArchiveOnly(path);
                SaveTextFile(lines, path, fs::LinkPolicy::Refuse, Durability());
            }
            lines.Clear();
            success = true;
        }
    } catch (const Error &e) {
        remark = e.what();
    } catch (const std::bad_alloc &) {
        remark = OutOfMemory().what();
    }
    m_events.progressStep();
    if (found > 0 || !success)
        m_events.addRow(detail::MakeResultRow(path, success, std::move(remark), std::move(encoding)));
}

}  // namespace quandrel
