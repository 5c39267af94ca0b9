// FindThread: the Find job. Walks the folder (and, when asked, the folders below it) and lists
// every matching file whose text holds the find text, or every matching file when the text is
// empty. Changes no file. Runs on its own std::thread; reports only through JobEvents.
#pragma once

#include <functional>
#include <string>

#include "engine/LineList.h"
#include "jobs/Commands.h"
#include "jobs/JobSupport.h"

namespace quandrel {

class FindThread final : public Job {
public:
    FindThread(FindInputs inputs, JobEvents &events);
    ~FindThread() override;
    void Execute() override;

private:
    // Reads and matches one file on a worker; returns its step and row for posting in order.
    std::function<void()> FindFile(const fs::TreeRoot &root, const std::string &path,
                                   detail::WorkerMemory &memory) const;

    // The count's listing, taken out of the inputs so that it goes as soon as it is walked.
    std::shared_ptr<const detail::TreeListing> m_listing;
    const FindInputs m_in;
    JobEvents &m_events;
    const detail::RunTexts m_texts;  // the find text in each encoding of the run; read by every worker
};

}  // namespace quandrel
