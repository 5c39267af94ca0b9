#include "jobs/U_RestoreThread.h"

#include <new>

#include "common/Error.h"
#include "common/Fun.h"
#include "jobs/JobSupport.h"
#include "platform/FileSystem.h"

namespace quandrel {

RestoreThread::RestoreThread(RestoreInputs inputs, JobEvents &events)
    : m_in(std::move(inputs)), m_events(events)
{
}

RestoreThread::~RestoreThread() { Join(); }

void RestoreThread::Execute()
{
    detail::CompletionGuard completion(m_events);
    m_rows.clear();
    detail::EndWalkOnError([&] {
        RestoreInFolder(m_in.folder);
        if (m_in.deleteBackups)
            DeletePass();
    });
}

void RestoreThread::RestoreInFolder(std::string folder)
{
    folder = NormalizeFolderPath(folder, fs::kPathStyle);
    std::vector<fs::DirEntry> entries;
    if (!fs::ListFolder(folder, entries))
        return;
    for (const fs::DirEntry &entry : entries) {
        if (entry.kind == fs::EntryKind::Folder) {
            if (m_in.subFolders)
                RestoreInFolder(NormalizeFolderPath(folder + entry.name, fs::kPathStyle));
            continue;
        }
        if (entry.kind != fs::EntryKind::File)
            continue;  // a link named like a backup could restore over a file outside the tree
        const std::string path = folder + entry.name;
        if (fs::IsTempFileName(entry.name)) {
            fs::RemoveStaleTempFile(path);  // left behind by a run that was killed mid-copy
            continue;
        }
        if (AsciiLower(SplitPath(path, fs::kPathStyle, CharRule::SingleByte).ext) == ".mvk")
            RestoreBackup(path);
    }
}

void RestoreThread::RestoreBackup(const std::string &path)
{
    bool success = true;
    bool copied = false;
    std::string remark;
    try {
        const std::string target = LeftChars(path, path.size() - 4);
        if (m_in.restore && fs::FileExists(path)) {
            fs::SetArchiveOnly(path);
            if (fs::FileExists(target))
                fs::SetArchiveOnly(target);
            success = fs::CopyFileReplace(path, target);
            copied = true;
        }
    } catch (const Error &e) {
        remark = e.what();
    } catch (const std::bad_alloc &) {
        remark = OutOfMemory().what();
    }
    m_events.currentFolder(FolderPart(path, fs::kPathStyle, CharRule::SingleByte));
    m_events.progressStep();
    m_rows.push_back({path, copied && !success});
    m_events.addRow(detail::MakeResultRow(path, success, std::move(remark)));
}

void RestoreThread::DeletePass()
{
    const std::string failed = "文件删除失败.";
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const ListedBackup &backup = m_rows[i];
        if (backup.keep)
            continue;  // the row stays "失败" and the backup stays with it
        try {
            if (fs::FileExists(backup.truePath)) {
                fs::SetArchiveOnly(backup.truePath);
                if (!fs::DeleteFile(backup.truePath))
                    m_events.changeRow({static_cast<int>(i), false, failed});
            }
        } catch (const Error &e) {
            m_events.changeRow({static_cast<int>(i), false, e.what()});
        } catch (const std::bad_alloc &) {
            m_events.changeRow({static_cast<int>(i), false, OutOfMemory().what()});
        }
    }
}

}  // namespace quandrel
