// quandrel-cli under real limits, set in a child: a task limit (threads count against it) that
// leaves the job with fewer threads or none, and a memory limit that may end the run early. Never
// an abort or a hang, and never a success with work unreported: exit 0 means every file was done,
// and a run that ended early exits 4 with its reason, every file it changed having its row.
#include "reliability/Support.h"

namespace quandrel::test {
namespace {

constexpr uid_t kFreshUser = 54321;  // a user id with no other process, so its task count is ours
constexpr int kFiles = 40;

class CliLimits : public ::testing::Test {
protected:
    // Mostly small files, and every tenth a big one that needs megabytes to be rewritten.
    static std::string Content(int i, const std::string &word = "word")
    {
        std::string text;
        const int lines = i % 10 == 9 ? 300000 : 1;
        for (int n = 0; n < lines; ++n)
            text += word + "\r\n";
        return text;
    }
    static std::string Rel(int i) { return "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt"; }
    void SetUp() override
    {
        for (int i = 0; i < kFiles; ++i)
            m_tree.write(Rel(i), Content(i));
    }
    std::vector<std::string> Args() const
    {
        // --no-claim: run as a user of its own, the program has no state folder it may write.
        return Cli({"replace", "--folder", m_tree.root(), "--subfolders", "--find", "word", "--replace", "X",
                    "--backup", "--threads", "4", "--no-claim"});
    }
    // Every file changed has its printed row, and each file is either whole old or whole new; a
    // run that says it succeeded changed every file, and one that failed says why.
    void CheckOutcome(const ChildResult &r, const std::string &what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(r.signal, 0) << "ended by a signal: " << r.err;
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1 || r.exitCode == 4) << "exit " << r.exitCode << ": " << r.err;
        int changed = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string now = m_tree.read(Rel(i)), old = Content(i), replaced = Content(i, "X");
            EXPECT_TRUE(now == old || now == replaced) << Rel(i) << " is neither old nor new";
            if (now != replaced)
                continue;
            ++changed;
            EXPECT_NE(r.out.find("\t完成\tf" + std::to_string(i) + ".txt\t"), std::string::npos)
                << Rel(i) << " was changed without a row:\n"
                << r.out;
        }
        if (r.exitCode == 0) {
            EXPECT_EQ(changed, kFiles) << r.err;
        } else {
            EXPECT_NE(r.err.find("quandrel-cli: "), std::string::npos) << "no reason given";
        }
        // Back to the start for the next run.
        for (int i = 0; i < kFiles; ++i) {
            m_tree.write(Rel(i), Content(i));
            ::unlink(m_tree.path(Rel(i) + ".mvk").c_str());
        }
    }

    TempTree m_tree;
};

// A task limit of 1 leaves no thread even for the job; 2 and 3 leave fewer workers than asked.
// The run does every file all the same and exits 0.
TEST_F(CliLimits, TaskLimitLeavesTheJobWithTheThreadsItHas)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own threads (the leak check at exit) count against the task limit";
#endif
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a user of its own (a task limit counts every process of the user)";
    ASSERT_EQ(::chmod(m_tree.root().c_str(), 0755), 0);
    for (const auto &e : std::filesystem::recursive_directory_iterator(m_tree.root()))
        ASSERT_EQ(::lchown(e.path().c_str(), kFreshUser, kFreshUser), 0);
    ASSERT_EQ(::chown(m_tree.root().c_str(), kFreshUser, kFreshUser), 0);
    for (const rlim_t limit : {1, 2, 3}) {
        ChildSetup setup;
        setup.taskLimit = limit;
        setup.asUser = kFreshUser;
        const ChildResult r = RunProgram(Args(), setup);
        EXPECT_EQ(r.exitCode, 0) << "task limit " << limit << ": " << r.err;
        EXPECT_EQ(CountLines(r.out), static_cast<std::size_t>(kFiles)) << "task limit " << limit;
        CheckOutcome(r, "task limit " + std::to_string(limit));
    }
}

// Memory limits from too little to start up to enough: every run ends with 0 (all done) or 4
// (ended early, with the reason), never with an abort, and no changed file lacks its row.
TEST_F(CliLimits, MemoryLimitEndsTheRunWithAReason)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit here";
#endif
    // Below about 7 MiB the program cannot even load its libraries.
    int outcomes[5] = {};
    for (const rlim_t mib : {8, 9, 10, 11, 12, 13, 14, 16, 20, 24, 32, 48, 64, 96, 128, 192}) {
        ChildSetup setup;
        setup.addressLimit = mib << 20;
        const ChildResult r = RunProgram(Args(), setup);
        if (r.exitCode >= 0 && r.exitCode < 5)
            ++outcomes[r.exitCode];
        CheckOutcome(r, "address limit " + std::to_string(mib) + " MiB");
    }
    std::printf("[ note ] runs: %d did every file, %d had failed rows, %d ended early\n", outcomes[0], outcomes[1],
                outcomes[4]);
    // And without a limit, the same run does every file.
    const ChildResult free = RunProgram(Args());
    EXPECT_EQ(free.exitCode, 0) << free.err;
    CheckOutcome(free, "no limit");
}

}  // namespace
}  // namespace quandrel::test
