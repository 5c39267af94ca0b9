// Helpers of the job tests: a real temporary folder tree and a recorder of job events.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/Commands.h"
#include "jobs/JobEvents.h"

namespace quandrel::test {

class TempTree {
public:
    TempTree()
    {
        std::string tmpl = "/tmp/quandrel-jobs-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        m_root = tmpl + "/";
    }
    ~TempTree()
    {
        std::error_code ec;
        // Give every folder back its write bit, so that the tree can go.
        for (auto it = std::filesystem::recursive_directory_iterator(m_root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                ::chmod(it->path().c_str(), 0755);
        }
        std::filesystem::remove_all(m_root, ec);
    }
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    const std::string &root() const { return m_root; }
    std::string path(const std::string &rel) const { return m_root + rel; }

    void write(const std::string &rel, const std::string &content) const
    {
        const std::filesystem::path p = path(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    std::string read(const std::string &rel) const
    {
        std::ifstream in(path(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string &rel) const
    {
        struct stat st;
        return ::lstat(path(rel).c_str(), &st) == 0;
    }
    void mkdir(const std::string &rel) const { std::filesystem::create_directories(path(rel)); }
    mode_t mode(const std::string &rel) const
    {
        struct stat st {};
        ::lstat(path(rel).c_str(), &st);
        return st.st_mode & 07777;
    }

private:
    std::string m_root;
};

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
    }
    void changeRow(RowChange change) override
    {
        log.push_back("C " + std::to_string(change.row));
        changes.push_back(change);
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
    int steps = 0;
    int completions = 0;
    std::function<void(const std::string &)> onFolder;
    std::function<void()> onStep;
};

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

inline FindInputs Find(const std::string &folder, const std::string &format, const std::string &find)
{
    FindInputs in;
    in.folder = folder;
    in.format = format;
    in.find = find;
    return in;
}

}  // namespace quandrel::test
