#include "jobs/U_RestoreThread.h"

#include <new>
#include <utility>

#include "common/Error.h"
#include "common/Fun.h"
#include "jobs/JobSupport.h"
#include "jobs/Pipeline.h"
#include "jobs/Walk.h"
#include "platform/FileSystem.h"

namespace quandrel {

RestoreThread::RestoreThread(RestoreInputs inputs, JobEvents &events)
    : m_listing(std::exchange(inputs.listing, nullptr)), m_in(std::move(inputs)), m_events(events)
{ }

RestoreThread::~RestoreThread() { Join(); }

void RestoreThread::Execute()
{
    detail::CompletionGuard completion(m_events);  // posted after the workers have ended
    const detail::ClaimGuard claim(m_in.claim);
    m_rows.clear();
    const fs::TreeRoot root(NormalizeFolderPath(m_in.folder, fs::kPathStyle));
    const bool walked = detail::RunPipelineJob(
        detail::OrderedPipeline::WorkersFor(m_in.threads), m_in.stop, m_events, [&](detail::OrderedPipeline &pipeline) {
            class Visitor final : public detail::WalkVisitor {
            public:
                Visitor(RestoreThread &job, detail::OrderedPipeline &pipeline, const fs::TreeRoot &root)
                    : m_job(job), m_pipeline(pipeline), m_root(root), m_filter(job.m_in.Filter(JobKind::Restore))
                { }
                void Folder(const std::string &) override { }  // no post when a folder's walk begins
                void Failed(const std::string &folder, const std::string &reason) override
                {
                    m_pipeline.Add([this, folder, row = detail::MakeResultRow(folder, false, reason)]() mutable {
                        m_job.PostRow(folder, true, std::move(row));  // a folder: never deleted
                    });
                }
                void TempFile(const std::string &path) override
                {
                    detail::RemoveStaleTemp(m_root, path, m_folders);  // left behind by a run killed mid-copy
                }
                void File(const std::string &path, const std::string &name) override
                {
                    if (m_filter.Takes(name))
                        m_pipeline.Add({}, [this, path](detail::WorkerMemory &memory) {
                            return m_job.RestoreBackup(m_root, path, memory);
                        });
                }

            private:
                RestoreThread &m_job;
                detail::OrderedPipeline &m_pipeline;
                const fs::TreeRoot &m_root;
                fs::FolderCache m_folders;  // the job's thread's own
                const FormatFilter m_filter;
            } visitor(*this, pipeline, root);
            detail::AbandonOnError abandon(pipeline);  // before the walk's objects go
            detail::Walk(std::move(m_listing), m_in.folder, m_in.subFolders, visitor, m_in.selection.get());
            pipeline.Finish();
        });
    // A walk that ended early deletes nothing: the job has failed or was stopped, and no backup
    // goes with it.
    if (walked && m_in.deleteBackups) {
        try {
            DeletePass(root);
        } catch (...) {
            detail::ReportEnd(m_events, std::current_exception());
        }
    }
}

std::function<void()> RestoreThread::RestoreBackup(const fs::TreeRoot &root, const std::string &path,
                                                   detail::WorkerMemory &memory) const
{
    bool success = true;
    std::string remark;
    fs::Place place(path);  // by path only for its row, when its folder cannot be reached
    try {
        place = root.PlaceOf(path, memory.folders);
        const std::string_view name = place.BaseName();
        const fs::Place target = place.Sibling(name.substr(0, name.size() - 4));
        if (m_in.restore && fs::FileExists(place)) {
            // The backup is only read: its permission bits stay as they are and go back with its
            // content, a read-only file's included.
            if (fs::FileExists(target))
                fs::SetArchiveOnly(target);
            success = fs::CopyFileReplace(place, target);
        }
    } catch (const Error &e) {
        success = false;
        remark = e.what();
    } catch (const std::bad_alloc &) {
        success = false;
        remark = OutOfMemory().what();
    }
    ResultRow row = detail::MakeResultRow(place, success, std::move(remark));
    // A backup whose file was not put back may be the only copy of the old content: it stays.
    return [this, path, keep = m_in.restore && !success, row = std::move(row)]() mutable {
        PostRow(path, keep, std::move(row));
    };
}

void RestoreThread::PostRow(const std::string &path, bool keep, ResultRow row) const
{
    m_events.currentFolder(FolderPart(path, fs::kPathStyle, CharRule::SingleByte));
    m_events.progressStep();
    m_rows.push_back({path, keep});
    m_events.addRow(std::move(row));
}

void RestoreThread::DeletePass(const fs::TreeRoot &root)
{
    const std::string failed = "文件删除失败.";
    fs::FolderCache folders;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_in.stop.stop_requested())
            throw detail::JobStopped();  // the backups not yet deleted stay, with their rows
        const ListedBackup &backup = m_rows[i];
        if (backup.keep)
            continue;  // the row stays "失败" and the backup stays with it
        try {
            const fs::Place place = root.PlaceOf(backup.truePath, folders);
            if (fs::FileExists(place)) {
                fs::SetArchiveOnly(place);
                if (!fs::DeleteFile(place))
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
