// Limits are failures, never successes: a failure injected at each point of the pipeline, once,
// at several moments of a job. A worker thread that cannot start leaves the job with the threads
// it has, and every file is still done. Memory that runs out ends the job with "Out of memory",
// reported just before its completion: every file rewritten has its success row, no file without
// one was touched, nothing is deleted after the failure, and no case hangs.
#include <atomic>
#include <map>

#include "jobs/Pipeline.h"
#include "jobs/tests/TestSupport.h"
#include "platform/FileSystem.h"

namespace quandrel::test {
namespace {

using detail::PipelinePoint;

std::atomic<int> g_calls{0};
std::atomic<PipelinePoint> g_point{PipelinePoint::AddPiece};
int g_failAt = 0;  // set while no job runs

bool FailOnce(PipelinePoint point) { return point == g_point.load() && g_calls.fetch_add(1) + 1 == g_failAt; }

// Arms the injection for one job and disarms it when the scope ends.
struct Injected {
    Injected(PipelinePoint point, int failAt)
    {
        g_point = point;
        g_failAt = failAt;
        g_calls = 0;
        detail::SetPipelineFault(&FailOnce);
    }
    ~Injected() { detail::SetPipelineFault(nullptr); }
    bool Reached() const { return g_calls.load() >= g_failAt; }
};

const char *Name(PipelinePoint point)
{
    switch (point) {
    case PipelinePoint::StartWorker:
        return "StartWorker";
    case PipelinePoint::AddPiece:
        return "AddPiece";
    case PipelinePoint::HandOver:
        return "HandOver";
    case PipelinePoint::Work:
        return "Work";
    case PipelinePoint::PostPiece:
        return "PostPiece";
    }
    return "?";
}

constexpr int kFiles = 60;

bool NoTemporariesUnder(const std::string &root)
{
    for (const auto &e : std::filesystem::recursive_directory_iterator(root))
        if (fs::IsTempFileName(e.path().filename().string()))
            return false;
    return true;
}

struct LimitCase {
    PipelinePoint point;
    int threads;
};

class Limits : public ::testing::TestWithParam<LimitCase> { };

TEST_P(Limits, ReplaceEndsWithAnErrorAndReportsEveryFileItChanged)
{
    const LimitCase c = GetParam();
    for (const int failAt : {1, 3, 7, 40}) {
        SCOPED_TRACE("fail at call " + std::to_string(failAt));
        TempTree t;
        for (int i = 0; i < kFiles; ++i)
            t.write("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt", "word\r\n");
        ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
        in.backup = in.subFolders = true;
        in.threads = c.threads;
        Recorder rec;
        bool reached;
        {
            Injected inject(c.point, failAt);
            RunJob(in, rec);  // returns: no case hangs (the test's time limit would end it)
            reached = inject.Reached();
        }
        const bool memory = c.point != PipelinePoint::StartWorker;
        if (memory && reached) {
            ASSERT_EQ(rec.endings, std::vector<std::string>{"Out of memory"});
            ASSERT_GE(rec.log.size(), 2u);
            EXPECT_EQ(rec.log[rec.log.size() - 2], "E Out of memory");
        } else {
            // A thread that could not start (or no failure reached): every file, as without a limit.
            EXPECT_TRUE(rec.endings.empty()) << rec.endings.front();
            EXPECT_EQ(rec.steps, kFiles);
            EXPECT_EQ(rec.rows.size(), static_cast<std::size_t>(kFiles));
        }
        std::map<std::string, int> rows;
        for (const ResultRow &r : rec.rows) {
            EXPECT_TRUE(r.success) << r.truePath << ": " << r.remark;
            EXPECT_EQ(++rows[r.truePath], 1) << r.truePath << " has two rows";
        }
        for (int i = 0; i < kFiles; ++i) {
            const std::string rel = "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt";
            const bool changed = t.read(rel) == "X\r\n";
            EXPECT_EQ(changed, rows.count(t.path(rel)) == 1)
                << rel << (changed ? " changed without a row" : " has a row but was not changed");
            if (changed) {
                EXPECT_EQ(t.read(rel + ".mvk"), "word\r\n") << rel;
            } else {
                EXPECT_EQ(t.read(rel), "word\r\n") << rel;
                EXPECT_FALSE(t.exists(rel + ".mvk")) << rel;
            }
        }
        EXPECT_TRUE(NoTemporariesUnder(t.root()));
    }
}

INSTANTIATE_TEST_SUITE_P(Points, Limits,
                         ::testing::Values(LimitCase{PipelinePoint::StartWorker, 4},
                                           LimitCase{PipelinePoint::AddPiece, 1}, LimitCase{PipelinePoint::AddPiece, 4},
                                           LimitCase{PipelinePoint::HandOver, 4}, LimitCase{PipelinePoint::Work, 1},
                                           LimitCase{PipelinePoint::Work, 4}, LimitCase{PipelinePoint::PostPiece, 1},
                                           LimitCase{PipelinePoint::PostPiece, 4}),
                         [](const ::testing::TestParamInfo<LimitCase> &info) {
                             return std::string(Name(info.param.point)) + "_" + std::to_string(info.param.threads) +
                                    "threads";
                         });

// With no worker thread to be had at all, the job's own thread does every file.
TEST(Limits, NoWorkerThreadAtAll)
{
    TempTree t;
    for (int i = 0; i < 20; ++i)
        t.write("f" + std::to_string(i) + ".txt", "word\r\n");
    FindInputs in = Find(t.root(), "*.txt", "word");
    in.threads = 8;
    detail::SetPipelineFault([](PipelinePoint p) { return p == PipelinePoint::StartWorker; });
    Recorder rec;
    RunJob(in, rec);
    detail::SetPipelineFault(nullptr);
    EXPECT_TRUE(rec.endings.empty());
    EXPECT_EQ(rec.rows.size(), 20u);
}

// A Restore that runs out of memory ends early and deletes no backup, even when asked to: the
// delete pass would otherwise take backups of files it never restored. A Find reports it too.
TEST(Limits, RestoreAndFindEndEarly)
{
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        TempTree t;
        for (int i = 0; i < 20; ++i) {
            t.write("f" + std::to_string(i) + ".txt", "new\r\n");
            t.write("f" + std::to_string(i) + ".txt.mvk", "old\r\n");
        }
        RestoreInputs restore;
        restore.folder = t.root();
        restore.restore = restore.deleteBackups = true;
        restore.threads = threads;
        Recorder rec;
        {
            Injected inject(PipelinePoint::Work, 5);
            RunJob(restore, rec);
        }
        EXPECT_EQ(rec.endings, std::vector<std::string>{"Out of memory"});
        EXPECT_TRUE(rec.changes.empty());
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(t.read("f" + std::to_string(i) + ".txt.mvk"), "old\r\n") << i;

        FindInputs find = Find(t.root(), "*.txt", "new");
        find.threads = threads;
        Recorder found;
        {
            Injected inject(PipelinePoint::AddPiece, 5);
            RunJob(find, found);
        }
        EXPECT_EQ(found.endings, std::vector<std::string>{"Out of memory"});
        EXPECT_LT(found.steps, 20);
    }
}

}  // namespace
}  // namespace quandrel::test
