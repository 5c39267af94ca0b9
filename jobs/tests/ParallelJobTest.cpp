// The jobs with several workers must report exactly what the plain loop reports, in the same
// order, and leave exactly the same bytes on disk.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "jobs/tests/TestSupport.h"

namespace quandrel::test {
namespace {

// A tree with every kind of file a job treats differently: matches and misses, nested folders,
// GBK and UTF-8 text, NUL bytes, a UTF-16 file, a hard-linked file, backups and an empty file.
void Fill(const TempTree &t)
{
    std::mt19937 rng(5);
    const std::string gbk = CodePage("GBK").Encode("环境变量 word\r\n").value();
    for (int i = 0; i < 240; ++i) {
        const std::string folder = "d" + std::to_string(i % 7) + (i % 3 == 0 ? "/deep/" : "/");
        std::string body;
        switch (i % 6) {
        case 0:
            body = "a word here\r\n";
            break;
        case 1:
            body = "nothing\r\n";
            break;
        case 2:
            body = gbk;
            break;
        case 3:
            body = std::string("word\0tail", 9);
            break;
        case 4:
            body = std::string(static_cast<std::size_t>(rng() % 5000), 'x') + "Word\r\n";
            break;
        default:
            body = "";
            break;
        }
        t.write(folder + "f" + std::to_string(i) + (i % 5 == 0 ? ".log" : ".txt"), body);
    }
    t.write("d1/utf16.txt", std::string("\xFF\xFEw\0", 4));
    t.write("d2/f2.txt.mvk", "an older backup\r\n");
    t.write("d3/linked.txt", "word\r\n");
    ::link(t.path("d3/linked.txt").c_str(), t.path("d3/other-name").c_str());
}

// The event log and the rows with the tree's root taken out, so two trees compare.
std::vector<std::string> Relative(const Recorder &rec, const std::string &root)
{
    std::vector<std::string> out;
    const auto strip = [&root](std::string s) {
        for (std::size_t at = s.find(root); at != std::string::npos; at = s.find(root))
            s.replace(at, root.size(), "<root>/");
        return s;
    };
    for (const std::string &e : rec.log)
        out.push_back(strip(e));
    for (const ResultRow &r : rec.rows)
        out.push_back(strip(r.truePath + "|" + (r.success ? "ok" : "fail") + "|" + r.remark + "|" + r.encoding));
    for (const RowChange &c : rec.changes)
        out.push_back(std::to_string(c.row) + (c.success ? "ok" : "fail") + c.remark);
    return out;
}

// Every file of the tree by its relative name, with its bytes.
std::map<std::string, std::string> Contents(const TempTree &t)
{
    std::map<std::string, std::string> files;
    const std::string root = t.root();
    for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file())
            files[e.path().string().substr(root.size())] = TempTree::ReadFile(e.path().string());
    }
    return files;
}

template <typename Inputs>
void ExpectSameWithWorkers(Inputs (*make)(const TempTree &), int workers)
{
    TempTree one, many;
    Fill(one);
    Fill(many);
    Inputs a = make(one), b = make(many);
    a.threads = 1;
    b.threads = workers;
    Recorder ra, rb;
    RunJob(a, ra);
    RunJob(b, rb);
    EXPECT_EQ(Relative(ra, one.root()), Relative(rb, many.root())) << workers << " workers";
    EXPECT_EQ(Contents(one), Contents(many)) << workers << " workers";
    EXPECT_GT(ra.rows.size(), 10u);
}

ReplaceInputs ReplaceAll(const TempTree &t)
{
    ReplaceInputs in = Replace(t.root(), "*.txt", "word", "REPLACED");
    in.subFolders = in.backup = true;
    return in;
}

FindInputs FindAll(const TempTree &t)
{
    FindInputs in = Find(t.root(), "*.*", "WORD");
    in.subFolders = true;
    return in;
}

FindInputs ListAll(const TempTree &t)
{
    FindInputs in = Find(t.root(), "*.txt", "");
    in.subFolders = true;
    return in;
}

RestoreInputs RestoreAll(const TempTree &t)
{
    // Backups of half the files first, so there is something to restore and delete.
    Recorder rec;
    ReplaceInputs replace = ReplaceAll(t);
    replace.format = "*.log";
    RunJob(replace, rec);
    RestoreInputs in;
    in.folder = t.root();
    in.restore = in.deleteBackups = in.subFolders = true;
    return in;
}

class Workers : public ::testing::TestWithParam<int> { };

TEST_P(Workers, ReplaceMatchesThePlainLoop) { ExpectSameWithWorkers(ReplaceAll, GetParam()); }
TEST_P(Workers, FindMatchesThePlainLoop) { ExpectSameWithWorkers(FindAll, GetParam()); }
TEST_P(Workers, ListingMatchesThePlainLoop) { ExpectSameWithWorkers(ListAll, GetParam()); }
TEST_P(Workers, RestoreMatchesThePlainLoop) { ExpectSameWithWorkers(RestoreAll, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Counts, Workers, ::testing::Values(2, 8));

// An error that escapes the per-file protection ends the job with that error: everything before
// it is posted, the job reports that it ended early just before its completion, and nothing
// after it is posted with one worker (the plain loop). With more, the files already handled
// beside it are still posted, in order, each with its row.
TEST(Workers, ReceiverThatThrowsEndsTheJobWithItsError)
{
    TempTree t;
    for (int i = 0; i < 50; ++i)
        t.write("f" + std::to_string(i) + ".txt", "word\r\n");
    Recorder whole;
    RunJob(Find(t.root(), "*.txt", "word"), whole);
    std::map<std::string, std::size_t> order;  // walk order of each file
    for (const ResultRow &r : whole.rows)
        order.emplace(r.truePath, order.size());
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        Recorder rec;
        int steps = 0;
        rec.onStep = [&] {
            if (++steps == 20)
                throw std::runtime_error("receiver failed");
        };
        FindInputs in = Find(t.root(), "*.txt", "word");
        in.threads = workers;
        RunJob(in, rec);
        if (workers == 1) {
            EXPECT_EQ(rec.steps, 20);
        }
        EXPECT_GE(rec.steps, 20);
        EXPECT_EQ(rec.rows.size(), static_cast<std::size_t>(rec.steps) - 1);  // the 20th lost its row
        ASSERT_EQ(rec.endings, std::vector<std::string>{"receiver failed"});
        ASSERT_GE(rec.log.size(), 2u);
        EXPECT_EQ(rec.log[rec.log.size() - 2], "E receiver failed");
        const std::vector<std::string> paths = rec.rowPaths();
        EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end(), [&](const std::string &a, const std::string &b) {
            return order.at(a) < order.at(b);
        })) << "rows out of walk order";
    }
}

}  // namespace
}  // namespace quandrel::test
