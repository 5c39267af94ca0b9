#include "jobs/U_FindThread.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/Error.h"
#include "common/Fun.h"
#include "jobs/Pipeline.h"
#include "jobs/Walk.h"

namespace quandrel {

namespace {

// The suffix a file's lower-cased extension must equal, from the format ("*.txt" -> ".txt");
// ".*" takes every file. Spaces are dropped as the command drops them when it checks the format.
std::string JobSuffix(const std::string &format)
{
    const std::string f = RemoveSpaces(format);
    std::string ext = RightChars(f, f.empty() ? 0 : f.size() - 1);
    for (char c : {'#', '?'})
        ext.erase(std::remove(ext.begin(), ext.end(), c), ext.end());
    return AsciiLower(ext);
}

}  // namespace

FindThread::FindThread(FindInputs inputs, JobEvents &events)
    : m_listing(std::exchange(inputs.listing, nullptr)), m_in(std::move(inputs)), m_events(events),
      m_texts(m_in.encodings, m_in.find)
{ }

FindThread::~FindThread() { Join(); }

void FindThread::Execute()
{
    detail::CompletionGuard completion(m_events);  // posted after the workers have ended
    detail::RunPipelineJob(
        detail::OrderedPipeline::WorkersFor(m_in.threads), m_events, [&](detail::OrderedPipeline &pipeline) {
            const std::string suffix = JobSuffix(m_in.format);
            detail::FileJobWalk walk(
                pipeline, m_events, false,
                [&suffix](const std::string &ext) { return suffix == ".*" || ext == suffix; },
                [this](const std::string &path, detail::WorkerMemory &memory) { return FindFile(path, memory); });
            detail::AbandonOnError abandon(pipeline);  // before the walk's objects go
            detail::Walk(std::move(m_listing), m_in.folder, m_in.subFolders, walk);
            pipeline.Finish();
        });
}

std::function<void()> FindThread::FindFile(const std::string &path, detail::WorkerMemory &memory) const
{
    int found = 0;
    bool success = false;
    std::string remark, encoding;
    try {
        std::string data;
        const detail::SearchResult search = detail::SearchFile(path, m_texts, m_in.caseSensitive, false, memory, data);
        found = search.found;
        encoding = m_in.encodings.Name(search.encoding);
        if (!search.texts && !m_in.find.empty())
            remark = detail::Utf16Remark(encoding);  // listed, so that it is not silently missed
        else
            success = true;
    } catch (const Error &e) {
        remark = e.what();
    } catch (const std::bad_alloc &) {
        remark = OutOfMemory().what();
    }
    const bool row = found > 0 || m_in.find.empty() || !remark.empty();
    std::optional<ResultRow> made;
    if (row)
        made = detail::MakeResultRow(path, success, std::move(remark), std::move(encoding));
    return [this, made = std::move(made)]() mutable {
        m_events.progressStep();
        if (made)
            m_events.addRow(std::move(*made));
    };
}

}  // namespace quandrel
