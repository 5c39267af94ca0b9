// The Restore job on real folder trees.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <utime.h>

#include <stdexcept>

#include "jobs/tests/TestSupport.h"
#include "platform/FileSystem.h"

namespace quandrel::test {
namespace {

// Builds the inputs for one Restore run, with `sub` defaulting to true so that most tests walk
// subfolders; every other field keeps its default.
RestoreInputs Restore(const std::string &folder, bool restore, bool del, bool sub = true)
{
    RestoreInputs in;
    in.folder = folder;
    in.restore = restore;
    in.deleteBackups = del;
    in.subFolders = sub;
    return in;
}

// One combination of the restore and delete switches, with the name gtest shows for it.
struct FlagCase {
    const char *name;
    bool restore, del;
};

class RestoreFlags : public ::testing::TestWithParam<FlagCase> { };

TEST_P(RestoreFlags, WhatTheTwoSwitchesDo)
{
    const FlagCase c = GetParam();
    TempTree t;
    t.write("x.txt", "new");
    t.write("x.txt.mvk", "old");
    // This line's trailing comment says that with restore on, `sub/y.txt` is recreated from its
    // backup even though it does not exist beforehand.
    t.write("sub/y.txt.mvk", "old y");  // its file is gone: a copy-back makes it again
    Recorder rec;
    RunJob(Restore(t.root(), c.restore, c.del), rec);

    // Each backup gets one step and one row whatever the switches, so even ListOnly, with both
    // switches off, lists both backups.
    EXPECT_EQ(rec.steps, 2);
    ASSERT_EQ(rec.rows.size(), 2u);
    for (const ResultRow &r : rec.rows) {
        EXPECT_TRUE(r.success);
        EXPECT_EQ(r.remark, "");
    }
    // Restore never reports change entries, in any combination of switches.
    EXPECT_TRUE(rec.changes.empty());
    EXPECT_EQ(t.read("x.txt"), c.restore ? "old" : "new");
    EXPECT_EQ(t.exists("sub/y.txt"), c.restore);
    EXPECT_EQ(t.exists("x.txt.mvk"), !c.del);
    EXPECT_EQ(t.exists("sub/y.txt.mvk"), !c.del);
}

// The lambda names each instance after `FlagCase::name`, so a failure reads as, for example,
// `All/RestoreFlags.DeleteOnly`.
INSTANTIATE_TEST_SUITE_P(All, RestoreFlags,
                         ::testing::Values(FlagCase{"RestoreOnly", true, false},
                                           FlagCase{"RestoreAndDelete", true, true},
                                           FlagCase{"DeleteOnly", false, true}, FlagCase{"ListOnly", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RestoreJob, EventOrderPerBackupAndNoFolderPostBeforeIt)
{
    TempTree t;
    t.write("a.txt.mvk", "old");
    Recorder rec;
    RunJob(Restore(t.root(), false, false), rec);
    // In the log, "F" is a folder post, "S" a step, "R" a row and "D" the completion; a lone
    // backup in the root gives exactly this sequence, with the folder posted just before its step.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"F " + t.root(), "S", "R " + t.path("a.txt.mvk"), "D"}));
}

// No folder is posted when a folder's walk begins (a folder without backups posts nothing); each
// backup posts its folder only after its copy-back, then its step and its row.
TEST(RestoreJob, FolderIsPostedPerBackupAfterItsCopyBack)
{
    TempTree t;
    t.write("a.txt.mvk", "old a");
    t.write("sub/b.txt.mvk", "old b");
    t.write("plain/c.txt", "c");
    Recorder rec;
    // At each folder post this records the content of that folder's restored file, or "" if the
    // file is not there yet. That shows whether the copy-back came before the post.
    std::vector<std::string> restoredWhenPosted;
    rec.onFolder = [&](const std::string &folder) {
        // Only the root (for `a.txt`) and `sub` (for `b.txt`) hold backups; `plain` has none, so
        // it is never posted.
        const std::string name = folder == t.root() ? "a.txt" : "sub/b.txt";
        restoredWhenPosted.push_back(t.exists(name) ? t.read(name) : "");
    };
    RunJob(Restore(t.root(), true, false), rec);

    // The walk follows the order in which `fs::ListFolder` returns the root's entries, so the
    // expected log is built from that listing rather than assumed to be sorted. `plain` adds
    // nothing, and `sub` is posted with a trailing slash.
    std::vector<fs::DirEntry> entries;
    ASSERT_TRUE(fs::ListFolder(t.root(), entries));
    std::vector<std::string> expected;
    for (const fs::DirEntry &e : entries) {
        if (e.name == "a.txt.mvk")
            expected.insert(expected.end(), {"F " + t.root(), "S", "R " + t.path("a.txt.mvk")});
        else if (e.name == "sub")
            expected.insert(expected.end(), {"F " + t.path("sub/"), "S", "R " + t.path("sub/b.txt.mvk")});
    }
    expected.push_back("D");
    EXPECT_EQ(rec.log, expected);
    std::vector<std::string> wanted;
    // For each folder line, in log order, the restored file must already hold its old content at
    // the moment of posting.
    for (const std::string &line : expected)
        if (line.rfind("F ", 0) == 0)
            wanted.push_back(line == "F " + t.root() ? "old a" : "old b");
    EXPECT_EQ(restoredWhenPosted, wanted);
}

TEST(RestoreJob, OverwritesAReadOnlyFileWithTheBackupsContentAndTime)
{
    TempTree t;
    t.write("x.txt", "new");
    t.write("x.txt.mvk", "old");
    // This sets both access time and modification time of the backup to 1000000000 seconds; the
    // restored file must carry that time, and both files are made read-only.
    struct utimbuf when {
        1000000000, 1000000000
    };
    ::utime(t.path("x.txt.mvk").c_str(), &when);
    ::chmod(t.path("x.txt.mvk").c_str(), 0444);
    ::chmod(t.path("x.txt").c_str(), 0444);
    Recorder rec;
    RunJob(Restore(t.root(), true, false), rec);
    EXPECT_EQ(t.read("x.txt"), "old");
    EXPECT_EQ(fs::LastWriteTime(t.path("x.txt")), 1000000000);
    EXPECT_EQ(t.mode("x.txt"), 0444u);
}

// `backup` holds the backup's permission bits; `file` holds the existing file's bits, or -1 when
// no file exists before the run.
struct ModeCase {
    const char *name;
    unsigned backup;
    int file;  // -1: there is no file
    bool del;
};

class RestoreModes : public ::testing::TestWithParam<ModeCase> { };

// The file gets the backup's permission bits, whatever its own were; a backup that stays keeps
// its bits too.
TEST_P(RestoreModes, TheFileGetsTheBackupsBits)
{
    const ModeCase c = GetParam();
    TempTree t;
    // The file's bits are applied only when the case has a file. `ExecutableWithNoFile` instead
    // checks that a new file made by the copy-back gets 0755.
    if (c.file >= 0) {
        t.write("x.txt", "new");
        ASSERT_EQ(::chmod(t.path("x.txt").c_str(), static_cast<mode_t>(c.file)), 0);
    }
    t.write("x.txt.mvk", "old");
    ASSERT_EQ(::chmod(t.path("x.txt.mvk").c_str(), c.backup), 0);
    Recorder rec;
    RunJob(Restore(t.root(), true, c.del), rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_TRUE(rec.rows[0].success) << rec.rows[0].remark;
    EXPECT_EQ(t.read("x.txt"), "old");
    EXPECT_EQ(t.mode("x.txt"), c.backup);
    EXPECT_EQ(t.exists("x.txt.mvk"), !c.del);
    // The backup's bits are checked only when the delete pass leaves the backup in place.
    if (!c.del) {
        EXPECT_EQ(t.mode("x.txt.mvk"), c.backup);
    }
}

// Take PrivateOverReadOnly as an example: the file at 0444 is overwritten from a 0600 backup, so
// `x.txt` ends at 0600 and the kept backup stays at 0600.
INSTANTIATE_TEST_SUITE_P(All, RestoreModes,
                         ::testing::Values(ModeCase{"ReadOnlyOverWritable", 0444, 0644, false},
                                           ModeCase{"ReadOnlyThenDeleted", 0444, 0644, true},
                                           ModeCase{"PrivateOverReadOnly", 0600, 0444, false},
                                           ModeCase{"ExecutableWithNoFile", 0755, -1, false},
                                           ModeCase{"GroupReadOnly", 0440, 0666, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The extension is matched in any letter case, and the target is the name without its last four
// characters, keeping its capitals: `Z.TXT.MVK` restores `Z.TXT`.
TEST(RestoreJob, CapitalExtensionRestoresTheFileNamedByTheRest)
{
    TempTree t;
    t.write("Z.TXT.MVK", "old");
    Recorder rec;
    RunJob(Restore(t.root(), true, false), rec);
    EXPECT_EQ(t.read("Z.TXT"), "old");
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_EQ(rec.rows[0].fileName, "Z.TXT.MVK");  // shown as on disk
    EXPECT_EQ(rec.rows[0].truePath, t.path("Z.TXT.MVK"));
}

// The delete pass deletes by the true path: two backups whose names differ only in letter case
// are two files.
TEST(RestoreJob, DeletePassUsesTheTruePath)
{
    TempTree t;
    t.write("X.TXT.MVK", "1");
    t.write("x.txt.mvk", "2");
    Recorder rec;
    // Restore is off and delete is on, so both backups are only listed and deleted, each under its
    // own spelling.
    RunJob(Restore(t.root(), false, true), rec);
    EXPECT_EQ(rec.rows.size(), 2u);
    EXPECT_FALSE(t.exists("X.TXT.MVK"));
    EXPECT_FALSE(t.exists("x.txt.mvk"));
    EXPECT_TRUE(rec.changes.empty());
}

// A copy-back that fails keeps its backup in the delete pass: it may hold the only old copy.
TEST(RestoreJob, FailedCopyBackKeepsItsBackup)
{
    TempTree t;
    // The backup's name is the extension alone, so what it would restore to is the root folder
    // itself.
    t.write(".mvk", "whole name");  // target is the folder itself
    t.mkdir("dir");
    t.write("dir.mvk", "a folder's name");  // target is a folder
    t.write("ok.txt.mvk", "old");
    Recorder rec;
    // `sub` is false, so only the three backups in the root are walked.
    RunJob(Restore(t.root(), true, true, false), rec);
    ASSERT_EQ(rec.rows.size(), 3u);
    for (const ResultRow &r : rec.rows)
        EXPECT_EQ(r.success, r.fileName == "ok.txt.mvk") << r.truePath;
    EXPECT_TRUE(rec.changes.empty());
    // The failed backups survive even though deleteBackups is on, while the successful one is
    // deleted.
    EXPECT_TRUE(t.exists(".mvk"));
    EXPECT_TRUE(t.exists("dir.mvk"));
    EXPECT_FALSE(t.exists("ok.txt.mvk"));
    EXPECT_EQ(t.read("ok.txt"), "old");
}

TEST(RestoreJob, BackupsBelowTheRootOnlyWithTheSubFolderFlag)
{
    TempTree t;
    t.write("sub/a.txt.mvk", "old");
    Recorder flat, deep;
    RunJob(Restore(t.root(), true, false, false), flat);
    EXPECT_TRUE(flat.rows.empty());
    EXPECT_FALSE(t.exists("sub/a.txt"));
    RunJob(Restore(t.root(), true, false, true), deep);
    EXPECT_EQ(deep.rows.size(), 1u);
    EXPECT_EQ(t.read("sub/a.txt"), "old");
}

TEST(RestoreJob, LinksAndTemporaryFiles)
{
    // `outside` is a second tree, so the link in `t` points at a backup the walk cannot reach by
    // itself.
    TempTree outside, t;
    outside.write("t.txt", "outside");
    outside.write("t.txt.mvk", "old");
    ASSERT_EQ(::symlink(outside.path("t.txt.mvk").c_str(), t.path("l.txt.mvk").c_str()), 0);
    const std::string temp = t.write(".quandrel-tmp-qqqqqq", "x");
    // The leftover counts as the job's own only when it carries the temp mark attribute; where the
    // file system cannot store it, the test is skipped.
    if (::setxattr(temp.c_str(), fs::kTempMarkName, fs::kTempMarkValue.data(), fs::kTempMarkValue.size(), 0) != 0)
        GTEST_SKIP() << "the test folder keeps no user attributes, so no leftover can be marked as ours";
    Recorder rec;
    RunJob(Restore(t.root(), true, true), rec);
    // The symlinked backup gets no row and is not followed: no `l.txt` is made, and the outside
    // backup survives the delete pass.
    EXPECT_TRUE(rec.rows.empty());
    EXPECT_FALSE(t.exists("l.txt"));
    EXPECT_TRUE(outside.exists("t.txt.mvk"));
    // The marked temporary file is removed by the run.
    EXPECT_FALSE(t.exists(".quandrel-tmp-qqqqqq"));
}

TEST(RestoreJob, BackupThatVanishesBeforeItsTurnStillGetsASuccessRow)
{
    TempTree t;
    t.write("a.txt.mvk", "a");
    t.write("b.txt.mvk", "b");
    Recorder rec;
    // The first step deletes both backups, so `b.txt.mvk` is already gone when its turn comes.
    rec.onStep = [&] {
        std::error_code ec;
        std::filesystem::remove(t.path("a.txt.mvk"), ec);
        std::filesystem::remove(t.path("b.txt.mvk"), ec);
    };
    RunJob(Restore(t.root(), true, true), rec);
    // Both rows still report success, and a missing backup adds no change entry.
    ASSERT_EQ(rec.rows.size(), 2u);
    EXPECT_TRUE(rec.rows[0].success);
    EXPECT_TRUE(rec.rows[1].success);
    EXPECT_TRUE(rec.changes.empty());
}

}  // namespace
}  // namespace quandrel::test

namespace quandrel::test {
namespace {

// An error outside the per-file protection (here, from posting the first progress step) ends the
// walk at once, without a message; job completion still comes, once, as the last event.
TEST(Jobs, ErrorThatEscapesTheWalkStillEndsWithCompletion)
{
    TempTree t;
    t.write("a.txt", "word");
    t.write("b.txt", "word");
    t.write("a.txt.mvk", "old");
    t.write("b.txt.mvk", "old");
    RestoreInputs restore;
    restore.folder = t.root();
    // The same throwing step is tried on a Replace, a Find and a Restore whose switches are left
    // at their defaults.
    const JobInputs jobs[] = {Replace(t.root(), "*.txt", "word", "X"), Find(t.root(), "*.txt", "word"), restore};
    for (const JobInputs &inputs : jobs) {
        Recorder rec;
        rec.onStep = [] { throw std::runtime_error("the walk ends here"); };
        RunJob(inputs, rec);
        // Only the first step was posted, and no row follows the throw; `index()` tags which job
        // kind failed.
        EXPECT_EQ(rec.steps, 1) << inputs.index();
        EXPECT_TRUE(rec.rows.empty()) << inputs.index();
        ASSERT_GE(rec.log.size(), 3u);
        EXPECT_EQ(rec.log[rec.log.size() - 3], "S") << inputs.index();
        // The job says it ended early, and why, just before its completion.
        EXPECT_EQ(rec.log[rec.log.size() - 2], "E the walk ends here") << inputs.index();
    }
}

}  // namespace
}  // namespace quandrel::test
