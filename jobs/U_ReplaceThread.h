// ReplaceThread: the Replace job. Walks the folder (and, when asked, the folders below it) and
// rewrites every matching file that holds the find text, after an optional ".mvk" backup.
// Runs on its own std::thread; reports only through JobEvents.
#pragma once

#include <string>

#include "engine/LineList.h"
#include "jobs/Commands.h"
#include "platform/CodePage.h"

namespace quandrel {

class ReplaceThread final : public Job {
public:
    ReplaceThread(ReplaceInputs inputs, JobEvents &events);
    ~ReplaceThread() override;
    void Execute() override;

private:
    void ReplaceInFolder(std::string folder, LineList &lines);
    void ReplaceFile(const std::string &path, LineList &lines);

    const ReplaceInputs m_in;
    JobEvents &m_events;
    const CodePage m_codePage;
    bool m_takeAll = false;   // the format is "*.*": every file but the backups
    std::string m_nulRemark;  // the remark of a file left alone because it holds NUL bytes
};

}  // namespace quandrel
