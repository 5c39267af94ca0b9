// RestoreThread: the Restore job. Walks the folder (and, when asked, the folders below it) for
// ".mvk" backups, copies each back over its file when asked, lists every backup, and deletes
// the listed backups afterwards when asked. Runs on its own std::thread; reports only through
// JobEvents.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jobs/Commands.h"
#include "jobs/JobSupport.h"
#include "platform/CodePage.h"
#include "platform/Place.h"

namespace quandrel {

class RestoreThread final : public Job {
public:
    RestoreThread(RestoreInputs inputs, JobEvents &events);
    ~RestoreThread() override;
    void Execute() override;

private:
    struct ListedBackup {
        std::string truePath;  // deleted by this path, never by the texts its row shows
        bool keep = false;     // its copy-back failed: it may be the only copy of the old content
    };

    // Copies one backup back on a worker; returns its row for posting in order.
    std::function<void()> RestoreBackup(const fs::TreeRoot &root, const std::string &path,
                                        detail::WorkerMemory &memory) const;
    // On the job's thread, in row order: the row, and what the delete pass does with its backup.
    void PostRow(const std::string &path, bool keep, ResultRow row) const;
    // Deletes the listed backups; throws detail::JobStopped when the stop is requested between two.
    void DeletePass(const fs::TreeRoot &root);

    // The count's listing, taken out of the inputs so that it goes as soon as it is walked.
    std::shared_ptr<const detail::TreeListing> m_listing;
    const RestoreInputs m_in;
    JobEvents &m_events;
    // One per posted row, in row order; the job's thread only (rows are posted there). Mutable:
    // filled by the postings that the workers' const work hands back.
    mutable std::vector<ListedBackup> m_rows;
};

}  // namespace quandrel
