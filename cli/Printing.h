// How quandrel-cli prints a job's rows: tab-separated columns (escaped, in the locale's character
// set) or JSON lines, written through its own buffer so that which rows reached the reader is
// known exactly; and what a closed pipe does to the run.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/JobEvents.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"

namespace quandrel::cli {

// What a closed pipe (| head) does to the run.
enum class ClosedPipe {
    Stop,  // find: only reads, so it may end at once, as rg and grep do
    GoOn,  // replace, restore: a tree left half done would be worse than rows not printed
};

// A column's text with a tab, line feed, carriage return or backslash written as \t, \n, \r or \\,
// so that every row is one line.
std::string EscapedColumn(std::string_view utf8);
// A JSON string of UTF-8 text; the hex digits of bytes.
std::string JsonString(std::string_view s);
std::string HexBytes(std::string_view bytes);

class RowOutput;

// Prints rows as they come. Names are shown by the names rule (valid UTF-8 as UTF-8, else the
// legacy code page), in the locale's character set for columns and in UTF-8 for JSON.
class PrintingEvents final : public JobEvents {
public:
    PrintingEvents(const Encodings &names, const CodePage &outPage, bool json, ClosedPipe closedPipe);
    ~PrintingEvents() override;

    void currentFolder(std::string) override { }
    void progressStep() override { ++m_steps; }
    void addRow(ResultRow row) override;
    void changeRow(RowChange change) override;
    void endedEarly(std::string reason) override { m_endedEarly = std::move(reason); }
    void stopped() override { m_stopped = true; }
    void previewed(FileDiff diff) override;
    void foundLines(FoundLines lines) override;
    void completed() override;

    // A preview's output: the diffs go to standard output in the files' own bytes, as `patch`
    // takes them, and only the failed rows are printed, on standard error.
    void PrintDiffs() { m_diffs = true; }
    // Each tab-separated row ends with its count column (JSON rows carry theirs anyway).
    void PrintCounts() { m_counts = true; }
    // A Find's lines: PATH:LINE:TEXT in UTF-8 on standard output instead of the rows (a file with
    // NUL bytes as "PATH: binary file matches"), the failed rows on standard error. JSON rows
    // carry theirs as "lines" anyway.
    void PrintLines() { m_lines = true; }
    // --lines on a terminal: path, line number and matches coloured as rg colours them.
    void ColourLines() { m_colour = true; }
    // find -l: only the true path of each file listed, its bytes as they are, each ended by
    // separator ('\n', or NUL with --null), as --only reads them back; failed rows on standard
    // error.
    void PrintPaths(char separator) { m_pathSeparator = separator; }

    // Room for a row per counted file, taken before the job, so that keeping a row of a file the
    // job has changed does not itself need memory then.
    void Reserve(std::size_t rows);
    // Why the job stopped before the end of its walk; nullopt when it walked to its end.
    const std::optional<std::string> &EndedEarly() const { return m_endedEarly; }
    // The job stopped on request before the end of its walk (or of the delete pass).
    bool Stopped() const { return m_stopped; }
    bool OutputFailedOnce() const { return m_outputFailed; }
    std::size_t Steps() const { return m_steps; }
    std::size_t Rows() const { return m_rows.size(); }
    std::size_t Failures() const;
    std::size_t Successes() const { return m_rows.size() - Failures(); }

private:
    std::string Out(std::string_view jobBytes) const;
    std::string Line(std::size_t index, const std::string &extra = {}) const;
    std::string TakeExtra();
    bool PrintFoundLines(const ResultRow &row);
    void Print(std::size_t index);
    bool PrintBare(const ResultRow &r, std::size_t number);
    void OutputFailed();

    const Encodings &m_job;
    const CodePage &m_out;
    const bool m_json;
    bool m_diffs = false;
    bool m_counts = false;
    bool m_lines = false;
    bool m_colour = false;
    std::optional<char> m_pathSeparator;  // find -l
    FoundLines m_found;  // the lines of the row that comes next
    FileDiff m_diff;                   // the change of the preview row that comes next (JSON)
    const ClosedPipe m_closedPipe;
    std::unique_ptr<RowOutput> m_output;  // worker thread only, until the job has been joined
    std::size_t m_steps = 0;
    bool m_outputFailed = false;              // worker thread only, read after the job has been joined
    bool m_stopped = false;                   // worker thread only, read after the job has been joined
    std::optional<std::string> m_endedEarly;  // worker thread only, read after the job has been joined
    std::vector<ResultRow> m_rows;            // worker thread only, read after the job has been joined
};

}  // namespace quandrel::cli
