// Stopping a job: the stop is requested from the job's own events at a chosen row, so where it
// falls is decided by the test, not by timing. A stopped job leaves each file old or new whole,
// its rows name exactly the files it changed, and it ends with stopped() then completed().
#include <filesystem>
#include <set>
#include <stop_token>

#include "jobs/tests/TestSupport.h"
#include "platform/FileSystem.h"

namespace quandrel::test {
namespace {

constexpr int kFolders = 30, kFilesPerFolder = 100;  // 3,000 files
const std::string kOld = "first alpha line\nalpha again, and a third line\n";
const std::string kNew = "first omega-omega line\nomega-omega again, and a third line\n";

// Relative paths of the tree's files, kFolders folders of kFilesPerFolder each.
std::vector<std::string> WriteTree(const TempTree &t, const std::string &content, const std::string &suffix = ".txt")
{
    std::vector<std::string> files;
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFilesPerFolder; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "d%02d/f%03d%s", d, f, suffix.c_str());
            t.write(name, content);
            files.push_back(name);
        }
    }
    return files;
}

// Every entry under the root, relative: a temporary file left behind would show here.
std::set<std::string> Entries(const TempTree &t)
{
    std::set<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(t.root())) {
        if (!e.is_directory())
            out.insert(std::filesystem::relative(e.path(), t.root()).string());
    }
    return out;
}

std::set<std::string> RowPaths(const Recorder &rec)
{
    std::set<std::string> out;
    for (const ResultRow &r : rec.rows)
        out.insert(r.truePath);
    return out;
}

// Runs the job with a stop token that the recorder's rowth row requests.
void RunStoppedAtRow(const JobInputs &inputs, Recorder &rec, std::size_t row)
{
    std::stop_source stop;
    rec.onRow = [&rec, &stop, row] {
        if (rec.rows.size() == row)
            stop.request_stop();
    };
    std::unique_ptr<Job> job = MakeJob(inputs, rec, stop.get_token());
    job->Start();
    job->Join();
}

// The end of every stopped job: stopped once, never endedEarly, completion last.
void ExpectStoppedEnd(const Recorder &rec)
{
    ASSERT_GE(rec.log.size(), 2u);
    EXPECT_EQ(rec.log[rec.log.size() - 2], "X");
    EXPECT_EQ(rec.log.back(), "D");
    EXPECT_EQ(rec.stops, 1);
    EXPECT_EQ(rec.completions, 1);
    EXPECT_TRUE(rec.endings.empty());
}

struct ReplaceStopCase {
    const char *name;
    int threads;
    std::size_t stopAtRow;  // low enough that the files in flight cannot reach the end
    bool backup;
};

class ReplaceStop : public ::testing::TestWithParam<ReplaceStopCase> { };

TEST_P(ReplaceStop, EveryFileOldOrNewWholeAndTheRowsAreTheChangedFiles)
{
    const ReplaceStopCase c = GetParam();
    TempTree t;
    const std::vector<std::string> files = WriteTree(t, kOld);
    ReplaceInputs in = Replace(t.root(), "*.txt", "alpha", "omega-omega");
    in.subFolders = true;
    in.threads = c.threads;
    in.backup = c.backup;
    Recorder rec;
    RunStoppedAtRow(in, rec, c.stopAtRow);

    ExpectStoppedEnd(rec);
    std::set<std::string> changed, expected(files.begin(), files.end());
    for (const std::string &f : files) {
        const std::string now = t.read(f);
        ASSERT_TRUE(now == kOld || now == kNew) << f << " is half written: " << now;
        if (now == kNew) {
            changed.insert(t.path(f));
            if (c.backup) {
                EXPECT_EQ(t.read(f + ".mvk"), kOld) << f;
                expected.insert(f + ".mvk");
            }
        }
    }
    EXPECT_EQ(RowPaths(rec), changed);
    for (const ResultRow &r : rec.rows)
        EXPECT_TRUE(r.success) << r.truePath << ": " << r.remark;
    EXPECT_EQ(rec.rows.size(), changed.size());  // no file has two rows
    EXPECT_EQ(static_cast<std::size_t>(rec.steps), rec.rows.size());
    // Stopped half-way: at the row asked for with one worker, soon after it with more.
    if (c.threads == 1) {
        EXPECT_EQ(changed.size(), c.stopAtRow);
    }
    EXPECT_GE(changed.size(), c.stopAtRow);
    EXPECT_LT(changed.size(), files.size());
    // No temporary file of a rewrite, no backup of a file left unchanged.
    EXPECT_EQ(Entries(t), expected);
}

INSTANTIATE_TEST_SUITE_P(Stops, ReplaceStop,
                         ::testing::Values(ReplaceStopCase{"PlainLoop", 1, 1500, false},
                                           ReplaceStopCase{"TwoWorkers", 2, 1500, false},
                                           ReplaceStopCase{"FourWorkersWithBackups", 4, 500, true},
                                           ReplaceStopCase{"PlainLoopWithBackups", 1, 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StopJob, FindStopsAtTheRowItWasAskedAt)
{
    TempTree t;
    WriteTree(t, kOld);
    FindInputs in = Find(t.root(), "*.txt", "alpha");
    in.subFolders = true;
    Recorder rec;
    RunStoppedAtRow(in, rec, 1234);
    ExpectStoppedEnd(rec);
    EXPECT_EQ(rec.rows.size(), 1234u);
    EXPECT_EQ(rec.steps, 1234);
}

RestoreInputs RestoreAll(const std::string &folder, int threads)
{
    RestoreInputs in;
    in.folder = folder;
    in.restore = true;
    in.deleteBackups = true;
    in.subFolders = true;
    in.threads = threads;
    return in;
}

struct RestoreStopCase {
    const char *name;
    int threads;
    std::size_t stopAtRow;  // kFolders * kFilesPerFolder: after the walk, before the delete pass
};

class RestoreStop : public ::testing::TestWithParam<RestoreStopCase> { };

// The delete pass never starts after a stop: every backup is still there, and the files copied
// back are exactly those with a row.
TEST_P(RestoreStop, DeletePassDoesNotStart)
{
    const RestoreStopCase c = GetParam();
    TempTree t;
    const std::vector<std::string> backups = WriteTree(t, kOld, ".txt.mvk");
    for (const std::string &b : backups)
        t.write(b.substr(0, b.size() - 4), kNew);
    Recorder rec;
    RunStoppedAtRow(RestoreAll(t.root(), c.threads), rec, c.stopAtRow);

    ExpectStoppedEnd(rec);
    EXPECT_TRUE(rec.changes.empty());
    std::set<std::string> restored;
    for (const std::string &b : backups) {
        ASSERT_EQ(t.read(b), kOld) << b << " was deleted or changed";
        const std::string file = b.substr(0, b.size() - 4);
        const std::string now = t.read(file);
        ASSERT_TRUE(now == kOld || now == kNew) << file << " is half written";
        if (now == kOld)
            restored.insert(t.path(b));
    }
    EXPECT_EQ(RowPaths(rec), restored);
    if (c.threads == 1) {
        EXPECT_EQ(restored.size(), c.stopAtRow);
    }
    EXPECT_GE(restored.size(), c.stopAtRow);
    EXPECT_EQ(Entries(t).size(), 2 * backups.size());  // no temporary file of a copy-back
}

INSTANTIATE_TEST_SUITE_P(Stops, RestoreStop,
                         ::testing::Values(RestoreStopCase{"MidWalk", 1, 1000},
                                           RestoreStopCase{"MidWalkWorkers", 2, 1000},
                                           RestoreStopCase{"AfterTheLastRow", 1, kFolders *kFilesPerFolder}),
                         [](const auto &info) { return std::string(info.param.name); });

// A stop asked for before the job starts: nothing is touched, and the job still completes.
class StopBeforeStart : public ::testing::TestWithParam<int> { };

TEST_P(StopBeforeStart, NothingIsTouched)
{
    TempTree t;
    t.write("a.txt", kOld);
    t.write("a.txt.mvk", kNew);
    t.write("sub/b.txt", kOld);
    ReplaceInputs replace = Replace(t.root(), "*.txt", "alpha", "omega-omega");
    replace.subFolders = true;
    RestoreInputs restore = RestoreAll(t.root(), GetParam());
    FindInputs find = Find(t.root(), "*.txt", "alpha");
    replace.threads = find.threads = GetParam();
    for (const JobInputs &inputs : {JobInputs(replace), JobInputs(find), JobInputs(restore)}) {
        std::stop_source stop;
        stop.request_stop();
        Recorder rec;
        {
            std::unique_ptr<Job> job = MakeJob(inputs, rec, stop.get_token());
            job->Start();
        }
        EXPECT_EQ(rec.log, (std::vector<std::string>{"X", "D"}));
        EXPECT_EQ(t.read("a.txt"), kOld);
        EXPECT_EQ(t.read("a.txt.mvk"), kNew);
        EXPECT_EQ(t.read("sub/b.txt"), kOld);
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, StopBeforeStart, ::testing::Values(1, 4));

}  // namespace
}  // namespace quandrel::test
