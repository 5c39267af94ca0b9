#include "jobs/U_ReplaceThread.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "common/Fun.h"
#include "engine/FReplace.h"
#include "jobs/JobSupport.h"
#include "jobs/Pipeline.h"
#include "jobs/Walk.h"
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
    : m_listing(std::exchange(inputs.listing, nullptr)), m_in(std::move(inputs)), m_events(events),
      m_texts(m_in.encodings, m_in.find, m_in.replace)
{
    // Spaces are dropped as the command drops them when it checks and counts the format.
    m_takeAll = RemoveSpaces(m_in.format) == "*.*";
}

ReplaceThread::~ReplaceThread() { Join(); }

void ReplaceThread::Rewrite(const std::string &path, std::string_view bytes) const
{
    const std::string backup = path + ".mvk";
    if (fs::SameFile(path, backup)) {
        fs::ReplaceLinkedFile(path, bytes, Durability());  // the backup of a killed run, kept
        return;
    }
    if (m_in.backup) {
        // The backup as a second name of the file's inode: no copy, and exactly the old file.
        switch (fs::LinkBackup(path, backup, Durability())) {
        case fs::LinkBackupResult::Made:
            try {
                fs::ReplaceLinkedFile(path, bytes, Durability());
            } catch (...) {
                // The file keeps its content; it must not stay one inode with its backup.
                fs::DeleteFile(backup);
                throw;
            }
            return;
        case fs::LinkBackupResult::Existed:  // an existing backup stays as it is
            break;
        case fs::LinkBackupResult::Unsupported:
            fs::CopyFileNoReplace(path, backup, Durability());
            break;
        }
    }
    fs::SetArchiveOnly(path);
    fs::WriteFileAtomic(path, bytes, fs::LinkPolicy::Refuse, Durability());
}

fs::Durability ReplaceThread::Durability() const
{
    return m_in.durable ? fs::Durability::Flush : fs::Durability::NoFlush;
}

void ReplaceThread::Execute()
{
    detail::CompletionGuard completion(m_events);  // posted after the workers have ended
    detail::EndWalkOnError([&] {
        detail::OrderedPipeline pipeline(detail::OrderedPipeline::WorkersFor(m_in.threads));
        std::string ext = m_in.format;
        for (char c : {'*', '#', '?', ' '})
            ext = Without(std::move(ext), c);
        ext = AsciiLower(ext);

        detail::FileJobWalk walk(
            pipeline, m_events, true,
            [this, &ext](const std::string &fileExt) { return fileExt != ".mvk" && (m_takeAll || fileExt == ext); },
            [this](const std::string &path, detail::WorkerMemory &memory) { return ReplaceFile(path, memory); });
        detail::Walk(std::move(m_listing), m_in.folder, m_in.subFolders, walk);
        pipeline.Finish();
    });
}

std::function<void()> ReplaceThread::ReplaceFile(const std::string &path, detail::WorkerMemory &memory) const
{
    int found = 0;
    bool success = false;
    std::string remark, encoding;
    try {
        std::string text;
        const detail::SearchResult search = detail::SearchFile(path, m_texts, m_in.caseSensitive, true, memory, text);
        found = search.found;
        encoding = m_in.encodings.Name(search.encoding);
        if (!search.texts) {
            remark = detail::WideRemark(encoding);  // never searched as bytes of another encoding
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
                // Its own backup as the second name (a run killed before the rewrite) is no
                // such link: the rewrite gives the file a new inode and the backup keeps the old.
                const unsigned names = fs::HardLinkCount(path);
                if (names > 1 && !(names == 2 && fs::SameFile(path, path + ".mvk")))
                    throw Error("文件有" + std::to_string(names) + "个硬链接,未修改.");
                const std::string &find = *search.texts->find, &replace = *search.texts->replace;
                if (m_in.keepLineEnds && !search.isText) {
                    // Only the matched stretches change. The find text holds no line break, so a
                    // match lies inside one line, and lines begin characters in the file's bytes
                    // just as in the line list's text: the same matches as the rewrite makes.
                    const std::string replaced =
                        ReplaceAllOccurrences(text, find, replace, m_in.caseSensitive, search.texts->rule);
                    text = std::string();
                    Rewrite(path, replaced);
                } else {
                    if (!search.isText) {
                        // The bytes become the line list and its text, as LoadTextFile and
                        // LineListText make them.
                        SplitIntoLines(memory.lines, std::move(text));
                        text = TakeLineListText(memory.lines);
                    }
                    std::string replaced =
                        ReplaceAllOccurrences(text, find, replace, m_in.caseSensitive, search.texts->rule);
                    text = std::string();
                    SetLineListText(memory.lines, std::move(replaced));
                    Rewrite(path, LineListText(memory.lines));
                }
            }
            success = true;
        }
    } catch (const Error &e) {
        remark = e.what();
    } catch (const std::bad_alloc &) {
        remark = OutOfMemory().what();
    }
    std::optional<ResultRow> row;
    if (found > 0 || !success)
        row = detail::MakeResultRow(path, success, std::move(remark), std::move(encoding));
    return [this, row = std::move(row)]() mutable {
        m_events.progressStep();
        if (row)
            m_events.addRow(std::move(*row));
    };
}

}  // namespace quandrel
