// The listing the count takes, with one thread or several, must walk exactly as the live walk of
// the same tree does, for the files it keeps.
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include "common/Fun.h"
#include "jobs/Walk.h"
#include "jobs/tests/TestSupport.h"

namespace quandrel::test {
namespace {

using detail::TreeListing;

class LogVisitor final : public detail::WalkVisitor {
public:
    explicit LogVisitor(std::string ext = {}) : m_ext(std::move(ext)) { }
    void Folder(const std::string &folder) override { log.push_back("folder " + folder); }
    void File(const std::string &path, const std::string &name) override
    {
        if (m_ext.empty() || SplitPath(name, fs::kPathStyle, CharRule::SingleByte).ext == m_ext)
            log.push_back("file " + path + " " + name);
    }
    void TempFile(const std::string &path) override { log.push_back("temp " + path); }
    void Failed(const std::string &folder, const std::string &reason) override
    {
        log.push_back("unlisted " + folder + " " + reason);
    }
    std::vector<std::string> log;

private:
    std::string m_ext;
};

// Nested folders several levels deep, wide folders, kept and passed-over files, one of our
// temporary files, links to a file and to a folder, an empty folder.
void Fill(const TempTree &t)
{
    for (int i = 0; i < 60; ++i) {
        const std::string folder = "a" + std::to_string(i % 5) + (i % 2 ? "/b/c" + std::to_string(i % 3) : "");
        t.write(folder + "/f" + std::to_string(i) + (i % 4 ? ".txt" : ".log"), "x");
    }
    t.write("top.txt", "x");
    t.write("top.log", "x");
    t.write("a1/b/.quandrel-tmp-AbC123", "left by a kill");
    t.mkdir("empty/below");
    ::symlink(t.path("a0/f0.log").c_str(), t.path("a2/link.txt").c_str());
    ::symlink(t.path("a3").c_str(), t.path("a1/folder-link").c_str());
}

FormatFilter TxtOnly() { return FormatFilter(JobKind::Find, "*.txt"); }

class ListingWalk : public ::testing::TestWithParam<std::tuple<bool, int>> { };

TEST_P(ListingWalk, SameCallsAsTheLiveWalk)
{
    const auto [subFolders, threads] = GetParam();
    TempTree t;
    Fill(t);
    LogVisitor live(".txt");
    detail::WalkTree(t.root(), subFolders, live);

    const TreeListing listing(t.root(), subFolders, TxtOnly(), threads);
    ASSERT_TRUE(listing.Complete());
    LogVisitor replayed;  // only what was kept comes back
    listing.Walk(replayed);
    EXPECT_EQ(replayed.log, live.log);
    const auto files =
        std::count_if(live.log.begin(), live.log.end(), [](const std::string &e) { return e.rfind("file ", 0) == 0; });
    EXPECT_EQ(listing.Files(), files);
    EXPECT_GT(files, 0);
}

INSTANTIATE_TEST_SUITE_P(SubFoldersAndThreads, ListingWalk,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1, 2, 8)));

TEST(Listing, TooManyToHoldIsCountedButNotKept)
{
    TempTree t;
    Fill(t);
    const TreeListing whole(t.root(), true, TxtOnly(), 2);
    const TreeListing capped(t.root(), true, TxtOnly(), 2, 10);
    EXPECT_TRUE(whole.Complete());
    EXPECT_FALSE(capped.Complete());
    EXPECT_EQ(capped.Files(), whole.Files());
    EXPECT_EQ(whole.Files(), 46);
}

// A folder that cannot be listed is told to the visitor with the reason, and counted: its row
// takes a step of the progress bar. The live walk says the same.
TEST(Listing, UnlistableFoldersAreToldAndCounted)
{
    TempTree t;
    const TreeListing missing(t.path("missing"), true, TxtOnly(), 2);
    LogVisitor replayed;
    missing.Walk(replayed);
    EXPECT_EQ(replayed.log, (std::vector<std::string>{"folder " + t.path("missing/"),
                                                      "unlisted " + t.path("missing") + " No such file or directory"}));
    EXPECT_EQ(missing.Files(), 1);

    t.write("a/f.txt", "x");
    t.write("b/g.txt", "x");
    std::vector<std::string> expected;
    if (::geteuid() != 0) {
        ::chmod(t.path("b").c_str(), 0);
        expected = {"unlisted " + t.path("b") + " Permission denied"};
    }
    ::symlink("/", t.path("c").c_str());  // never listed, never told: links are passed over
    const TreeListing listing(t.root(), true, TxtOnly(), 2);
    LogVisitor fromListing, live;
    listing.Walk(fromListing);
    detail::WalkTree(t.root(), true, live);
    ::chmod(t.path("b").c_str(), 0755);
    EXPECT_EQ(fromListing.log, live.log);
    std::vector<std::string> told;
    for (const std::string &e : live.log)
        if (e.rfind("unlisted ", 0) == 0)
            told.push_back(e);
    EXPECT_EQ(told, expected);
    EXPECT_EQ(listing.Files(), 2);  // a/f.txt, and b/g.txt or b's failure row
}

// A launched job walks the tree its count listed: a file made between the count and the job is
// not met, so the gauge ends exactly full.
TEST(Listing, JobWalksWhatTheCountListed)
{
    TempTree t;
    t.write("a.txt", "word");
    t.write("sub/b.txt", "word");
    FindFields fields;
    fields.folder = t.root();
    fields.format = "*.txt";
    fields.find = "word";
    fields.subFolders = true;
    const auto outcome = PrepareFind(fields, CodePage("UTF-8"));
    const auto *launch = std::get_if<LaunchData>(&outcome);
    ASSERT_NE(launch, nullptr);
    t.write("sub/later.txt", "word");
    Recorder rec;
    RunJob(std::get<FindInputs>(launch->inputs), rec);
    std::vector<std::string> rows = rec.rowPaths();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{t.path("a.txt"), t.path("sub/b.txt")}));
    EXPECT_EQ(rec.steps, launch->fileTotal);
}

// A big tree's listing is not held for as long as the finished job is kept (the windows keep
// it until the next one starts).
TEST(Listing, JobGivesItUpOnceWalked)
{
    TempTree t;
    t.write("a.txt", "word");
    FindFields fields;
    fields.folder = t.root();
    fields.format = "*.txt";
    fields.find = "word";
    FindInputs inputs = std::get<FindInputs>(std::get<LaunchData>(PrepareFind(fields, CodePage("UTF-8"))).inputs);
    const std::weak_ptr<const TreeListing> watch = inputs.listing;
    Recorder rec;
    const std::unique_ptr<Job> job = MakeJob(inputs, rec);
    inputs.listing.reset();
    EXPECT_FALSE(watch.expired());
    job->Start();
    job->Join();
    EXPECT_EQ(rec.rows.size(), 1u);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace quandrel::test
