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
    m_rows.clear();
    const bool walked = detail::RunPipelineJob(
        detail::OrderedPipeline::WorkersFor(m_in.threads), m_in.stop, m_events, [&](detail::OrderedPipeline &pipeline) {
            class Visitor final : public detail::WalkVisitor {
            public:
                Visitor(RestoreThread &job, detail::OrderedPipeline &pipeline)
                    : m_job(job), m_pipeline(pipeline), m_filter(job.m_in.Filter(JobKind::Restore))
                { }
                void Folder(const std::string &) override { }  // no post when a folder's walk begins
                void TempFile(const std::string &path) override
                {
                    fs::RemoveStaleTempFile(path);  // left behind by a run that was killed mid-copy
                }
                void File(const std::string &path, const std::string &name) override
                {
                    if (m_filter.Takes(name))
                        m_pipeline.Add({}, [this, path](detail::WorkerMemory &) { return m_job.RestoreBackup(path); });
                }

            private:
                RestoreThread &m_job;
                detail::OrderedPipeline &m_pipeline;
                const FormatFilter m_filter;
            } visitor(*this, pipeline);
            detail::AbandonOnError abandon(pipeline);  // before the walk's objects go
            detail::Walk(std::move(m_listing), m_in.folder, m_in.subFolders, visitor);
            pipeline.Finish();
        });
    // A walk that ended early deletes nothing: the job has failed or was stopped, and no backup
    // goes with it.
    if (walked && m_in.deleteBackups) {
        try {
            DeletePass();
        } catch (...) {
            detail::ReportEnd(m_events, std::current_exception());
        }
    }
}

std::function<void()> RestoreThread::RestoreBackup(const std::string &path) const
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
    ResultRow row = detail::MakeResultRow(path, success, std::move(remark));
    return [this, path, keep = copied && !success, row = std::move(row)]() mutable {
        m_events.currentFolder(FolderPart(path, fs::kPathStyle, CharRule::SingleByte));
        m_events.progressStep();
        m_rows.push_back({path, keep});
        m_events.addRow(std::move(row));
    };
}

void RestoreThread::DeletePass()
{
    const std::string failed = "文件删除失败.";
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_in.stop.stop_requested())
            throw detail::JobStopped();  // the backups not yet deleted stay, with their rows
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
