// Kills (SIGKILL) quandrel-cli at random moments while it replaces or restores a tree of a few
// thousand files, and checks after every kill that nothing was lost or left half-written:
// each file holds its whole old or its whole new content, each backup that exists holds the old
// content, a file that already holds its new content has its backup, and the next run removes
// the temporary files a killed run left and brings the tree to the state a whole run gives.
// A moment is a drawn number of changes the run has made in the tree (TreeWatch), not a time, so
// that the kills land inside the runs however loaded the machine is.
#include <cstdint>
#include <random>
#include <thread>

#include "TestSeed.h"
#include "TreeWatch.h"
#include "reliability/Support.h"

namespace quandrel::test {
namespace {

constexpr int kFiles = 2000;

std::string RelPath(int i)
{
    std::string rel = "d" + std::to_string(i % 6) + "/";
    if (i % 3 == 0)
        rel += "inner/";
    return rel + "f" + std::to_string(i) + ".txt";
}

// Mostly small files, and every 40th one of 128 KiB so that kills also land inside a long write.
std::string OldContent(int i)
{
    const std::string line = "file " + std::to_string(i) + " holds the word here, and word again\r\n";
    const std::size_t lines = i % 40 == 0 ? (128 * 1024) / line.size() : 1 + i % 7;
    std::string s;
    for (std::size_t k = 0; k < lines; ++k)
        s += line;
    return s;
}

std::string NewContent(int i)
{
    std::string s = OldContent(i), out;
    std::size_t from = 0, at;
    while ((at = s.find("word", from)) != std::string::npos) {
        out.append(s, from, at - from);
        out += "REPLACED";
        from = at + 4;
    }
    return out + s.substr(from);
}

struct TreeState {
    int oldFiles = 0, newFiles = 0, backups = 0;
    std::vector<std::string> faults;
};

class CrashSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kFiles; ++i) {
            m_old.push_back(OldContent(i));
            m_new.push_back(NewContent(i));
            m_tree.write(RelPath(i), m_old.back());
        }
    }

    std::vector<std::string> ReplaceArgs() const
    {
        return Cli({"replace", "--folder", m_tree.root(), "--find", "word", "--replace", "REPLACED", "--format",
                    "*.txt", "--case", "--backup", "--subfolders"});
    }
    std::vector<std::string> RestoreArgs() const
    {
        return Cli({"restore", "--folder", m_tree.root(), "--restore", "--delete", "--subfolders"});
    }

    // What a run (whole or killed) may leave: every file old or new, never anything else; a
    // backup is the old content; a file with its new content has its backup.
    TreeState Inspect() const
    {
        TreeState s;
        for (int i = 0; i < kFiles; ++i) {
            const std::string rel = RelPath(i);
            const std::string content = m_tree.read(rel);
            const bool isNew = content == m_new[i];
            if (content == m_old[i])
                ++s.oldFiles;
            else if (isNew)
                ++s.newFiles;
            else
                s.faults.push_back(rel + ": neither the old nor the new content (" + std::to_string(content.size()) +
                                   " bytes)");
            if (m_tree.exists(rel + ".mvk")) {
                ++s.backups;
                if (m_tree.read(rel + ".mvk") != m_old[i])
                    s.faults.push_back(rel + ".mvk: not the old content");
            } else if (isNew) {
                s.faults.push_back(rel + ": changed without its backup");
            }
        }
        return s;
    }

    // A whole run followed to its end: its result, and the changes it made in the tree.
    std::size_t WholeRun(const std::vector<std::string> &args, ChildResult &result) const
    {
        TreeWatch watch(m_tree.root());
        Program run(args);
        const std::size_t changes = watch.Follow(run.pid(), SIZE_MAX);
        result = run.Wait();
        return changes;
    }

    FastTree m_tree;
    std::vector<std::string> m_old, m_new;
};

TEST_F(CrashSafety, KilledReplaceAndRestoreLoseNothing)
{
    SCOPED_TRACE(SeedNote());
    // A whole run of each, to see what it leaves and how many changes it makes in the tree.
    ChildResult full;
    const std::size_t replaceChanges = WholeRun(ReplaceArgs(), full);
    ASSERT_EQ(full.exitCode, 0) << full.err;
    TreeState s = Inspect();
    ASSERT_TRUE(s.faults.empty()) << s.faults.front();
    ASSERT_EQ(s.newFiles, kFiles);
    ASSERT_EQ(s.backups, kFiles);
    const std::size_t restoreChanges = WholeRun(RestoreArgs(), full);
    ASSERT_EQ(full.exitCode, 0) << full.err;
    s = Inspect();
    ASSERT_EQ(s.oldFiles, kFiles);
    ASSERT_EQ(s.backups, 0);
    // At least a backup, a temporary file and its rename for each file.
    ASSERT_GE(replaceChanges, 3u * kFiles);
    ASSERT_GE(restoreChanges, 3u * kFiles);

    std::mt19937_64 random = SeededRandom("CrashSafety.KilledReplaceAndRestoreLoseNothing");
    std::uniform_int_distribution<int> spread(0, 100);
    std::string schedule;
    int kills = 0, finishedFirst = 0, mixedStates = 0, tempsLeft = 0;
    // Kill a Replace run, finish it, kill a Restore run, finish it; again until 50 kills have
    // landed (a run may end before its moment comes).
    for (int attempt = 0; attempt < 100 && kills < 50; ++attempt) {
        const bool replacing = attempt % 2 == 0;
        const std::size_t at =
            std::uniform_int_distribution<std::size_t>(0, replacing ? replaceChanges : restoreChanges)(random);
        const std::chrono::microseconds delay(spread(random));
        const std::string moment = std::string(replacing ? "replace" : "restore") + " killed after change " +
                                   std::to_string(at) + " and " + std::to_string(delay.count()) + " us";
        SCOPED_TRACE(moment);
        schedule += " " + std::to_string(at) + "+" + std::to_string(delay.count());
        {
            TreeWatch watch(m_tree.root());
            Program victim(replacing ? ReplaceArgs() : RestoreArgs());
            if (watch.Follow(victim.pid(), at) >= at) {
                // A seeded spread of the kill inside the handling of a file: it picks the moment
                // and waits for nothing.
                std::this_thread::sleep_for(delay);
                ::kill(victim.pid(), SIGKILL);
            }
            const ChildResult r = victim.Wait();
            if (r.signal == SIGKILL)
                ++kills;
            else
                ++finishedFirst;
        }
        s = Inspect();
        ASSERT_TRUE(s.faults.empty()) << "after kill " << kills << ": " << s.faults.front();
        if (s.oldFiles > 0 && s.newFiles > 0)
            ++mixedStates;
        tempsLeft += static_cast<int>(TempFilesUnder(m_tree.root()).size());

        // The next whole run of the same job cleans up and ends where a whole run ends.
        const ChildResult again = RunProgram(replacing ? ReplaceArgs() : RestoreArgs());
        if (!replacing && s.backups == 0)
            ASSERT_EQ(again.exitCode, 1) << "no backup left: nothing to do";  // killed after its last delete
        else
            ASSERT_EQ(again.exitCode, 0) << again.err;
        s = Inspect();
        ASSERT_TRUE(s.faults.empty()) << s.faults.front();
        EXPECT_EQ(replacing ? s.newFiles : s.oldFiles, kFiles);
        EXPECT_EQ(s.backups, replacing ? kFiles : 0);
        const std::vector<std::string> temps = TempFilesUnder(m_tree.root());
        ASSERT_TRUE(temps.empty()) << temps.front();
    }
    std::printf("files %d, changes in the tree of a whole replace %zu, of a whole restore %zu; %d kills, %d runs "
                "ended before their kill, %d kills left a mixed tree, %d temporary files left by kills (all removed "
                "by the next run)\nkill moments (changes+us):%s\n",
                kFiles, replaceChanges, restoreChanges, kills, finishedFirst, mixedStates, tempsLeft, schedule.c_str());
    RecordProperty("kills", kills);
    EXPECT_GE(kills, 40);
    EXPECT_GE(mixedStates, 10) << "the kills should land inside the jobs, not around them";
}

}  // namespace
}  // namespace quandrel::test
