/*
 * Builds the text asking whether to undo a run: lists the stored runs, takes the last listed match
 * and formats its start time, folder, find and replace texts and file count, or returns empty when
 * listing fails or nothing fits.
 */
#include "jobs/UndoQuestion.h"

#include <ctime>

#include "common/Error.h"
#include "platform/RunStore.h"

namespace quandrel {

std::string UndoQuestion(const UndoFields &fields, const Encodings &names)
{
    std::vector<fs::RunSummary> runs;
    try {
        runs = fs::ListRuns(fields.runs);
    } catch (const Error &) {
        return {};
    }
    for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
        // With no id, only a run that was not refused, not undone and has files is taken.
        const bool chosen = fields.id.empty() ? r->refused.empty() && !r->undone && r->files > 0 : r->id == fields.id;
        if (!chosen)
            continue;
        if (!r->refused.empty() || r->undone)
            return {};
        // Nanoseconds to whole seconds, e.g. 1500000000123456789 gives 1500000000.
        const std::time_t t = static_cast<std::time_t>(r->timeNs / 1000000000);
        std::tm tm{};
        ::localtime_r(&t, &tm);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        return "确定要撤销这次替换吗?\n\n开始时间: " + std::string(when) + "\n文件夹: " + names.DecodeName(r->folder) +
               "\n替换字符: [ " + r->find + " ] ==> [ " + r->replace + " ]\n文件数: " + std::to_string(r->files);
    }
    return {};
}

}  // namespace quandrel
