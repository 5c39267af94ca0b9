// UndoThread: takes a Replace run back from its journal, last file first. A file whose bytes are
// still what the run wrote (size and content hash) gets its old content back: the old inode moved
// back into place (its bytes, mode and last-write time), or a copy of it where it was kept on
// another file system. A file changed or removed since is refused and left as it is. A ".mvk"
// backup the run made goes with the put-back; one that was there before stays. Runs on its own
// std::thread; reports only through JobEvents.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "jobs/Commands.h"
#include "jobs/JobSupport.h"
#include "platform/RunStore.h"

namespace quandrel {

class UndoThread final : public Job {
public:
    UndoThread(UndoInputs inputs, JobEvents &events);
    ~UndoThread() override;
    void Execute() override;

private:
    // Takes one record back on a worker; returns its step and row (none for a file the run never
    // replaced) for posting in order.
    std::function<void()> UndoFile(const fs::TreeRoot &root, const fs::RunRecord &record,
                                   detail::WorkerMemory &memory) const;
    // The file's old content put back when it still holds what the run wrote; throws the refusal.
    void PutBack(const fs::Place &place, const fs::RunRecord &record) const;

    // The run's folder, opened from "/" without following a link and checked to be the folder
    // the run wrote in; otherwise why not, and every file is refused with it.
    fs::TreeRoot OpenRoot(const fs::RunSummary &run);

    // Whether the file is provably what the run left (its stamp, and no status change since the
    // journal's last line): then it need not be read and hashed.
    bool UnchangedSinceRun(const fs::Place &place, const fs::RunRecord &record, fs::FileStamp &now) const;

    const UndoInputs m_in;
    std::int64_t m_journalChangedNs = 0;
    std::string m_rootRefusal;
    mutable std::atomic<std::size_t> m_takenBack{0};  // records taken back, by this undo or an earlier one
    JobEvents &m_events;
    std::unique_ptr<fs::RunHold> m_hold;           // the run, held while the job runs
    std::shared_ptr<const fs::OpenFolder> m_kept;  // the run's kept folder
};

}  // namespace quandrel
