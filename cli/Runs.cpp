/*
 * Lists and removes the Replace runs kept in the run store for undo. PrintRuns reads the summaries
 * through fs::ListRuns and formats each one with the helpers below, as a JSON line or as
 * tab-separated columns. It collects every row in one string and writes that string once; a store
 * that cannot be listed gives status 2 and a failed write gives 3. DeleteRuns removes one run, or
 * walks the listing and removes each run, carrying on past runs that fail.
 */
#include "cli/Runs.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include "cli/Printing.h"
#include "common/Error.h"
#include "platform/RunStore.h"

namespace quandrel::cli {

namespace {

// Takes whole seconds of the start time, with nanoseconds truncated toward zero, and shows them in
// the local time zone; 32 bytes hold the nineteen characters the format makes plus the terminating
// NUL.
std::string LocalTime(std::int64_t ns)
{
    const std::time_t t = static_cast<std::time_t>(ns / 1000000000);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// How the run ended: running, finished, stopped, or killed (no end in its journal).
const char *Ending(const fs::RunSummary &r)
{
    // A busy run that has not ended is in progress; this is tested before the plain !ended case so
    // that such a run is not reported as unfinished.
    if (r.busy && !r.ended)
        return "进行中";
    if (!r.ended)
        return "未完成";
    return r.stopped ? "已停止" : "完成";
}

// undone wins over partial, so a run flagged both shows as fully undone.
const char *Undone(const fs::RunSummary &r) { return r.undone ? "已撤销" : r.partial ? "部分撤销" : "未撤销"; }

// The folder goes out twice, decoded for reading and as hex of its raw bytes, so a name that does
// not decode can still be recovered; find, replace and selection are escaped as they stand.
std::string JsonLine(const fs::RunSummary &r, const Encodings &names)
{
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    return std::string("{\"id\":") + JsonString(r.id) + ",\"time\":" + JsonString(LocalTime(r.timeNs)) +
           ",\"folder\":" + JsonString(names.DecodeName(r.folder)) + ",\"folder_hex\":\"" + HexBytes(r.folder) +
           "\",\"format\":" + JsonString(names.DecodeName(r.format)) + ",\"find\":" + JsonString(r.find) +
           ",\"replace\":" + JsonString(r.replace) + ",\"selection\":" + JsonString(r.selection) +
           ",\"subfolders\":" + flag(r.subFolders) +
           ",\"backup\":" + flag(r.backup) + ",\"files\":" + std::to_string(r.files) +
           ",\"ending\":" + JsonString(Ending(r)) + ",\"undone\":" + flag(r.undone) +
           ",\"partial\":" + flag(r.partial) + "}\n";
}

std::string ColumnLine(const fs::RunSummary &r, const Encodings &names, const CodePage &out)
{
    // Escapes first so the row stays on one line, then converts to the output code page; where the
    // page cannot represent the text, the escaped UTF-8 is written instead.
    const auto column = [&out](const std::string &utf8) {
        const std::string escaped = EscapedColumn(utf8);
        return out.Encode(escaped).value_or(escaped);
    };
    // Time and file count are not escaped because they hold only digits, dashes, colons and
    // spaces. Format, selection, subfolders and backup appear only in the JSON form.
    return column(r.id) + '\t' + LocalTime(r.timeNs) + '\t' + column(names.DecodeName(r.folder)) + '\t' +
           column(r.find) + '\t' + column(r.replace) + '\t' + std::to_string(r.files) + '\t' + column(Ending(r)) +
           '\t' + column(Undone(r)) + '\n';
}

}  // namespace

int PrintRuns(const std::string &store, bool json, const Encodings &names, const CodePage &out)
{
    std::string text;
    std::vector<fs::RunSummary> runs;
    try {
        runs = fs::ListRuns(store);
    } catch (const Error &e) {
        std::cerr << "quandrel-cli: " << e.what() << "\n";
        return 2;
    }
    // A refused run gets no row: its reason goes to standard error, so standard output holds only
    // the runs that could be listed.
    for (const fs::RunSummary &r : runs) {
        if (!r.refused.empty())
            std::cerr << "quandrel-cli: " << r.refused << "\n";  // listed, never trusted
        else
            text += json ? JsonLine(r, names) : ColumnLine(r, names, out);
    }
    // Every row is written in one call after the loop, so an output failure (status 3) is caught
    // once for the whole listing.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return 3;
    return 0;
}

int DeleteRuns(const std::string &store, const std::string &id, bool all)
{
    try {
        // With a single ID, a failure falls through to the outer handler and gives 2.
        if (!all) {
            fs::DeleteRun(store, id);
            return 0;
        }
        // With all, each run is removed on its own: a failure is reported with its ID and the
        // remaining runs are still tried; an empty store gives 0.
        int status = 0;
        for (const fs::RunSummary &r : fs::ListRuns(store)) {
            try {
                fs::DeleteRun(store, r.id);
            } catch (const Error &e) {
                std::cerr << "quandrel-cli: " << r.id << ": " << e.what() << "\n";
                status = 2;
            }
        }
        return status;
    } catch (const Error &e) {
        std::cerr << "quandrel-cli: " << e.what() << "\n";
        return 2;
    }
}

}  // namespace quandrel::cli
