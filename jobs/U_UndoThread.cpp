#include "jobs/U_UndoThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "common/Error.h"
#include "common/Fun.h"
#include "jobs/JobSupport.h"
#include "jobs/Pipeline.h"
#include "platform/FileSystem.h"

namespace quandrel {

namespace {

constexpr const char *kNotKept = "替换时未能保留原内容,无法撤销.";
constexpr const char *kKeeperGone = "保留的原内容已不存在,未撤销.";
constexpr const char *kNotTheRunsFile = "文件已不是替换时写入的文件,未撤销.";

}  // namespace

UndoThread::UndoThread(UndoInputs inputs, JobEvents &events) : m_in(std::move(inputs)), m_events(events) { }

UndoThread::~UndoThread() { Join(); }

void UndoThread::Execute()
{
    detail::CompletionGuard completion(m_events);  // posted after the workers have ended
    const detail::ClaimGuard claim(m_in.claim);
    fs::RunData run;
    try {
        m_hold = std::make_unique<fs::RunHold>(m_in.store, m_in.id);
        run = fs::ReadRun(m_in.store, m_in.id);
        m_journalChangedNs = run.journalChangedNs;
        const std::string kept = m_hold->Folder() + "kept";
        const int fd = ::open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0)
            m_kept = std::make_shared<const fs::OpenFolder>(fd, kept + "/");
    } catch (...) {
        detail::ReportEnd(m_events, std::current_exception());
        return;
    }
    if (run.summary.undone)
        return;  // taken back already: nothing to do
    const fs::TreeRoot root = OpenRoot(run.summary);
    for (const fs::RunRecord &r : run.records)
        m_takenBack += run.undoneSeqs.count(r.seq);
    const bool walked = detail::RunPipelineJob(
        detail::OrderedPipeline::WorkersFor(m_in.threads), m_in.stop, m_events, [&](detail::OrderedPipeline &pipeline) {
            detail::AbandonOnError abandon(pipeline);
            // Last file first: the run's changes are taken back in the reverse of their order.
            for (auto r = run.records.rbegin(); r != run.records.rend(); ++r) {
                if (run.undoneSeqs.count(r->seq))
                    continue;  // an undo that was stopped took it back already
                pipeline.Add({}, [this, &root, &record = *r](detail::WorkerMemory &memory) {
                    return UndoFile(root, record, memory);
                });
            }
            pipeline.Finish();
        });
    // Only a run whose every file is back is undone; the rest stay for a later undo.
    if (walked && m_takenBack == run.records.size()) {
        try {
            m_hold->MarkUndone();
        } catch (...) {
            detail::ReportEnd(m_events, std::current_exception());
        }
    }
}

fs::TreeRoot UndoThread::OpenRoot(const fs::RunSummary &run)
{
    const std::string &folder = run.folder;
    int fd = fs::OpenFolderNoLinks(folder);
    const int error = errno;
    if (fd < 0) {
        const std::string why = error == ELOOP ? "已被替换为链接" : "无法打开(" + fs::SystemErrorText(error) + ")";
        m_rootRefusal = "文件夹[" + folder + "]" + why + ",未撤销.";
    } else if (run.root && fs::IdentityOf(fd) != run.root) {
        m_rootRefusal = "文件夹[" + folder + "]已不是替换时的文件夹,未撤销.";
        ::close(fd);
        fd = -1;
    }
    return fs::TreeRoot(folder, fd, error ? error : EINVAL);
}

bool UndoThread::UnchangedSinceRun(const fs::Place &place, const fs::RunRecord &record, fs::FileStamp &now) const
{
    struct stat st;
    if (m_journalChangedNs <= 0 || ::fstatat(place.At(), place.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    const std::int64_t changedNs = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    now = fs::FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
                        st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    // Any write or attribute change since would have moved the status-change time past it.
    return now.ino == record.written.ino && now.size == record.written.size &&
           now.mtimeSec == record.written.mtimeSec && now.mtimeNsec == record.written.mtimeNsec &&
           changedNs < m_journalChangedNs;  // strictly: one clock tick may hold both
}

void UndoThread::PutBack(const fs::Place &place, const fs::RunRecord &record) const
{
    if (record.kind == fs::KeptKind::None)
        throw Error(kNotKept);
    fs::FileStamp now;
    if (!UnchangedSinceRun(place, record, now)) {
        const std::string hash = fs::FileContentHash(place, now);
        if (now.size != record.written.size || hash != record.hash)
            throw Error(fs::kChangedSinceRun);
    }
    if (now.ino != record.written.ino)
        throw Error(kNotTheRunsFile);  // the same bytes, but another file put in its place
    if (record.kind == fs::KeptKind::Backup) {
        // Its own backup: moved back into place, so it is gone with the put-back.
        const fs::Place backup = place.WithSuffix(".mvk");
        const std::optional<fs::FileStamp> b = fs::Stamp(backup);
        if (!b || b->ino != record.keptStamp.ino)
            throw Error(kKeeperGone);
        fs::PutBack(backup, place, now, true);
        return;
    }
    if (!m_kept)
        throw Error(kKeeperGone);
    const fs::Place kept(m_kept, record.kept);
    const std::optional<fs::FileStamp> k = fs::Stamp(kept);
    if (!k || k->ino != record.keptStamp.ino)
        throw Error(kKeeperGone);
    fs::PutBack(kept, place, now, record.kind == fs::KeptKind::Link);
}

std::function<void()> UndoThread::UndoFile(const fs::TreeRoot &root, const fs::RunRecord &record,
                                           detail::WorkerMemory &memory) const
{
    fs::Place place(record.path);  // by path only for its row, when its folder cannot be reached
    bool success = false, row = true;
    std::string remark;
    bool back = false;  // the file is back (or was never replaced): the record is done
    try {
        if (!m_rootRefusal.empty())
            throw Error(m_rootRefusal);
        place = root.PlaceOf(record.path, memory.folders);
        const std::optional<fs::FileStamp> now = fs::Stamp(place);
        if (!now) {
            remark = fs::kGoneSinceRun;
        } else if (now->ino == record.old.ino) {
            // Never replaced (the run failed or was killed before the rename): only the keeper
            // it made goes, a backup too, so that the tree is as it was before the run.
            if (record.kind == fs::KeptKind::Backup)
                fs::DeleteFileIfSame(place.WithSuffix(".mvk"), record.keptStamp);
            else if (m_kept && (record.kind == fs::KeptKind::Link || record.kind == fs::KeptKind::Copy))
                fs::DeleteFileIfSame(fs::Place(m_kept, record.kept), record.keptStamp);
            back = true;
            row = false;
        } else {
            PutBack(place, record);
            back = true;
        }
    } catch (const Error &e) {
        remark = e.what();
    } catch (const std::bad_alloc &) {
        remark = OutOfMemory().what();
    }
    if (back) {
        // The row tells what happened on disk: the file is back even when the note of it fails,
        // and the run then stays undoable (a later undo finds the file as it was).
        success = true;
        try {
            m_hold->MarkRecord(record.seq);
            ++m_takenBack;
        } catch (const Error &e) {
            remark = std::string("已撤销,但未能记入撤销记录(") + e.what() + ").";
        }
    }
    std::optional<ResultRow> made;
    if (row)
        made = detail::MakeResultRow(place, success, std::move(remark));
    return [this, made = std::move(made), path = record.path]() mutable {
        m_events.currentFolder(FolderPart(path, fs::kPathStyle, CharRule::SingleByte));
        m_events.progressStep();
        if (made)
            m_events.addRow(std::move(*made));
    };
}

}  // namespace quandrel
