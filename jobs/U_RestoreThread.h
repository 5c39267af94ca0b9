// RestoreThread: the Restore job. Walks the folder (and, when asked, the folders below it) for
// ".mvk" backups, copies each back over its file when asked, lists every backup, and deletes
// the listed backups afterwards when asked. Runs on its own std::thread; reports only through
// JobEvents.
#pragma once

#include <string>
#include <vector>

#include "jobs/Commands.h"
#include "platform/CodePage.h"

namespace quandrel {

class RestoreThread final : public Job {
public:
    RestoreThread(RestoreInputs inputs, JobEvents &events);
    ~RestoreThread() override;
    void Execute() override;

private:
    struct ListedBackup {
        std::string truePath;  // deleted by this path, never by the lower-cased row texts
        bool keep = false;     // its copy-back failed: it may be the only copy of the old content
    };

    void RestoreInFolder(std::string folder);
    void RestoreBackup(const std::string &path);
    void DeletePass();

    const RestoreInputs m_in;
    JobEvents &m_events;
    std::vector<ListedBackup> m_rows;  // one per posted row, in row order; worker thread only
};

}  // namespace quandrel
