// Helpers of the job tests: a recorder of job events and job inputs (TempTree gives the trees).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempTree.h"
#include "jobs/Commands.h"
#include "jobs/JobEvents.h"

namespace quandrel::test {

// Records every event in order as a short text; hooks let a test change the tree mid-walk (they
// run on the worker thread, between the job's own steps).
class Recorder final : public JobEvents {
public:
    void currentFolder(std::string folder) override
    {
        log.push_back("F " + folder);
        if (onFolder)
            onFolder(folder);
    }
    void progressStep() override
    {
        log.push_back("S");
        ++steps;
        if (onStep)
            onStep();
    }
    void addRow(ResultRow row) override
    {
        log.push_back("R " + row.truePath);
        rows.push_back(std::move(row));
        if (onRow)
            onRow();
    }
    void changeRow(RowChange change) override
    {
        log.push_back("C " + std::to_string(change.row));
        changes.push_back(change);
    }
    void endedEarly(std::string reason) override
    {
        log.push_back("E " + reason);
        endings.push_back(std::move(reason));
    }
    void foundLines(FoundLines found) override
    {
        log.push_back("L " + std::to_string(found.size()));
        lines.push_back(std::move(found));
    }
    void stopped() override
    {
        log.push_back("X");
        ++stops;
    }
    void completed() override
    {
        log.push_back("D");
        ++completions;
    }

    std::vector<std::string> rowPaths() const
    {
        std::vector<std::string> out;
        for (const ResultRow &r : rows)
            out.push_back(r.truePath);
        return out;
    }

    std::vector<std::string> log;
    std::vector<ResultRow> rows;
    std::vector<RowChange> changes;
    std::vector<std::string> endings;  // endedEarly reasons
    std::vector<FoundLines> lines;  // foundLines, file by file
    int steps = 0;
    int completions = 0;
    int stops = 0;
    std::function<void(const std::string &)> onFolder;
    std::function<void()> onStep;
    std::function<void()> onRow;  // after the row is recorded
};

// The recorded rows by file name (the name with its extension, as on disk).
inline std::map<std::string, const ResultRow *> ByName(const Recorder &rec)
{
    std::map<std::string, const ResultRow *> rows;
    for (const ResultRow &r : rec.rows)
        rows[r.fileName] = &r;
    return rows;
}

// Runs the job on its own thread to the end, as the windows do.
inline void RunJob(const JobInputs &inputs, Recorder &rec)
{
    std::unique_ptr<Job> job = MakeJob(inputs, rec);
    job->Start();
    job->Join();
    ASSERT_EQ(rec.completions, 1);
    ASSERT_EQ(rec.log.back(), "D");
}

inline ReplaceInputs Replace(const std::string &folder, const std::string &format, const std::string &find,
                             const std::string &replace)
{
    ReplaceInputs in;
    in.folder = folder;
    in.format = format;
    in.find = find;
    in.replace = replace;
    return in;
}

// The rewrite with CR LF line ends ("保留原换行符" unticked) instead of the default, which keeps
// each file's line breaks.
inline ReplaceInputs CrLf(ReplaceInputs in)
{
    in.keepLineEnds = false;
    return in;
}

inline FindInputs Find(const std::string &folder, const std::string &format, const std::string &find)
{
    FindInputs in;
    in.folder = folder;
    in.format = format;
    in.find = find;
    return in;
}

}  // namespace quandrel::test
