#include "jobs/U_FindThread.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/Error.h"
#include "common/Fun.h"
#include "jobs/Pipeline.h"
#include "jobs/Walk.h"

namespace quandrel {


FindThread::FindThread(FindInputs inputs, JobEvents &events)
    : m_listing(std::exchange(inputs.listing, nullptr)), m_in(std::move(inputs)), m_events(events),
      m_texts(m_in.encodings, m_in.find, {}, m_in.caseSensitive, m_in.regex)
{ }

FindThread::~FindThread() { Join(); }

void FindThread::Execute()
{
    detail::CompletionGuard completion(m_events);  // posted after the workers have ended
    detail::RunFileJob(m_in, std::move(m_listing), JobKind::Find, m_events,
                       [this](const fs::TreeRoot &root, const std::string &path, detail::WorkerMemory &memory) {
                           return FindFile(root, path, memory);
                       });
}

std::function<void()> FindThread::FindFile(const fs::TreeRoot &root, const std::string &path,
                                           detail::WorkerMemory &memory) const
{
    fs::Place place(path);  // by path only for its row, when its folder cannot be reached
    int found = 0;
    bool success = false;
    std::string remark, encoding;
    std::optional<int> count;
    FoundLines lines;
    try {
        place = root.PlaceOf(path, memory.folders);
        std::string data;
        // Every byte is searched, also after a NUL: such a file is listed, as binary.
        // Counting needs the whole text of a file that holds a match; listing only the first match.
        const detail::SearchResult search =
            detail::SearchFile(place, m_texts, m_in.caseSensitive, m_in.count || m_in.lines, memory, data,
                               detail::PieceSizes(), detail::NulRule::SearchAll);
        found = search.found;
        encoding = m_in.encodings.Name(search.encoding, search.invalidBytes);
        if (!search.texts && !m_in.find.empty()) {
            remark = detail::WideRemark(encoding);  // listed, so that it is not silently missed
        } else {
            // A count or lines cut short by the expression's limits fail the row.
            if (found > 0 && m_in.count)
                count = search.texts->matcher->Count(data);
            if (found > 0 && m_in.lines && !search.hadNul)
                lines = detail::LinesOf(search, data, m_texts);
            if (found > 0 && search.hadNul)
                remark = "二进制文件";
            success = true;
        }
    } catch (const Error &e) {
        remark = e.what();
    } catch (const std::bad_alloc &) {
        remark = OutOfMemory().what();
    }
    const bool row = found > 0 || m_in.find.empty() || !remark.empty();
    std::optional<ResultRow> made;
    if (row)
        made = detail::MakeResultRow(place, success, std::move(remark), std::move(encoding));
    if (made && count)
        made->count = count;
    return [this, made = std::move(made), lines = std::move(lines)]() mutable {
        m_events.progressStep();
        if (!lines.empty())
            m_events.foundLines(std::move(lines));
        if (made)
            m_events.addRow(std::move(*made));
    };
}

}  // namespace quandrel
