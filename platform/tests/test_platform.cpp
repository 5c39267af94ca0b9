/*
 * Tests for the character-set rules and conversions of CodePage and for the file helpers in fs,
 * each file test working in its own TempTree. Backup copies must never replace an existing name
 * and must throw with a reason when the backup cannot be made. Restore copies replace their
 * target. Atomic writes follow links, readers keep reading the file they opened, and stale
 * temporaries are removed only when marked and unlocked.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>

#include "TempTree.h"
#include "common/Error.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

using namespace quandrel;
using quandrel::test::TempTree;

namespace {

TEST(CodePage, RuleByName)
{
    // The same code set is found under different spellings: "UTF-8" and "utf8" both give Utf8.
    EXPECT_EQ(RuleForCodeSet("UTF-8"), CharRule::Utf8);
    EXPECT_EQ(RuleForCodeSet("utf8"), CharRule::Utf8);
    EXPECT_EQ(RuleForCodeSet("GBK"), CharRule::DoubleByte);
    EXPECT_EQ(RuleForCodeSet("gb18030"), CharRule::Gb18030);
    EXPECT_EQ(RuleForCodeSet("BIG5-HKSCS"), CharRule::DoubleByte);
    EXPECT_EQ(RuleForCodeSet("CP932"), CharRule::ShiftJis);
    EXPECT_EQ(RuleForCodeSet("Shift_JIS"), CharRule::ShiftJis);
    EXPECT_EQ(RuleForCodeSet("EUC-JP"), CharRule::EucJp);
    EXPECT_EQ(RuleForCodeSet("CP949"), CharRule::DoubleByte);
    EXPECT_EQ(RuleForCodeSet("ISO-8859-1"), CharRule::SingleByte);
    // An unknown name is rejected when the CodePage is constructed, as an Error, not by a fallback
    // rule.
    EXPECT_THROW(CodePage("NO-SUCH-CHARSET"), Error);
}

TEST(CodePage, GbkConversion)
{
    const CodePage gbk("GBK");
    EXPECT_EQ(gbk.Encode("中文").value(), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(gbk.Decode("\xD6\xD0\xCE\xC4"), "中文");
    // Encode reports a character the code page cannot hold as an empty optional, not as substitute
    // bytes.
    EXPECT_FALSE(gbk.Encode("\xF0\x9F\x98\x80").has_value()) << "an emoji has no GBK bytes";
}

TEST(CodePage, BytesThatDoNotDecodeSurviveTheRoundTrip)
{
    const std::string gbkBytes = "a\x80\xFF\xD6\xD0z\xB0";  // 80 and FF are not GBK; B0 is a lone lead byte
    const CodePage gbk("GBK");
    // Decode must keep undecodable bytes in a form that Encode turns back into the very same
    // bytes.
    EXPECT_EQ(gbk.Encode(gbk.Decode(gbkBytes)).value(), gbkBytes);

    const CodePage utf8("UTF-8");
    // Invalid sequences, an overlong form, a surrogate, and a real U+F701 that must stay itself.
    const std::string utf8Bytes = "x\xC0\xAF\xED\xA0\x80\xE4\xB8\xAD\xEF\x9C\x81\xFFy";
    EXPECT_EQ(utf8.Encode(utf8.Decode(utf8Bytes)).value(), utf8Bytes);
    // Valid UTF-8 passes through Decode unchanged.
    EXPECT_EQ(utf8.Decode("中文"), "中文");
}

TEST(FileSystem, SystemErrorTextIsTrimmed)
{
    // The message is compared without any trailing period, as the checks below require.
    EXPECT_EQ(fs::SystemErrorText(ENOENT), "No such file or directory");
    const std::string text = fs::SystemErrorText(EACCES);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), ' ');
}

TEST(FileSystem, ListFolderKindsAndLinks)
{
    TempTree tree;
    tree.write("a.txt", "a");
    tree.mkdir("sub");
    // The link points to a folder, yet it must be listed as a link and not as the folder it names.
    ASSERT_EQ(::symlink(tree.path("sub").c_str(), tree.path("link").c_str()), 0);
    std::vector<fs::DirEntry> entries;
    ASSERT_TRUE(fs::ListFolder(tree.root(), entries));
    std::map<std::string, fs::EntryKind> kinds;
    for (const auto &e : entries)
        kinds[e.name] = e.kind;
    // Three names for three entries: "." and ".." are not listed.
    EXPECT_EQ(kinds.size(), 3u);
    EXPECT_EQ(kinds["a.txt"], fs::EntryKind::File);
    EXPECT_EQ(kinds["sub"], fs::EntryKind::Folder);
    EXPECT_EQ(kinds["link"], fs::EntryKind::Other);
    // A folder that cannot be opened gives false rather than an exception.
    EXPECT_FALSE(fs::ListFolder(tree.path("missing"), entries));
}

TEST(FileSystem, BackupCopyNeverReplacesAndKeepsModeAndTime)
{
    TempTree tree;
    const std::string from = tree.write("x.txt", "first");
    ASSERT_EQ(::chmod(from.c_str(), 0444), 0);
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);

    // The copy must keep the source's 0444 mode and its mtime of 1000000000 seconds, both checked
    // below.
    ASSERT_TRUE(fs::CopyFileNoReplace(from, tree.path("x.txt.mvk")));
    struct stat st;
    ASSERT_EQ(::stat(tree.path("x.txt.mvk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(tree.read("x.txt.mvk"), "first");

    // Gives write permission back so tree.write can give the source new content.
    ASSERT_EQ(::chmod(from.c_str(), 0644), 0);
    tree.write("x.txt", "second");
    // The backup name exists, so the call returns false and the first backup keeps "first".
    EXPECT_FALSE(fs::CopyFileNoReplace(from, tree.path("x.txt.mvk")));
    EXPECT_EQ(tree.read("x.txt.mvk"), "first");
    // No temporary or extra name is left beside the two files.
    EXPECT_EQ(tree.names(), (std::vector<std::string>{"x.txt", "x.txt.mvk"}));
}

// A backup that cannot be made is an error with the reason, never a quiet "already there".
TEST(FileSystem, BackupThatCannotBeMadeThrows)
{
    TempTree tree;
    const std::string from = tree.write("x.txt", "first");
    std::filesystem::create_directory(tree.path("folder.mvk"));
    ASSERT_EQ(::symlink("nowhere", tree.path("dangling.mvk").c_str()), 0);
    ASSERT_EQ(::symlink(from.c_str(), tree.path("link.mvk").c_str()), 0);
    const std::string tooLong = tree.path(std::string(NAME_MAX - 3, 'n') + ".mvk");  // 255 + 1 bytes
    // A folder, a dangling link, a link to the source itself and a name one byte over NAME_MAX:
    // none counts as an existing backup, and each must throw.
    for (const std::string &to : {tree.path("folder.mvk"), tree.path("dangling.mvk"), tree.path("link.mvk"), tooLong}) {
        try {
            fs::CopyFileNoReplace(from, to);
            ADD_FAILURE() << "no error for " << to;
        } catch (const Error &e) {
            // rfind at position 0 returns 0 only when the message starts with the prefix, so the
            // reason may follow.
            EXPECT_EQ(std::string(e.what()).rfind("Cannot create backup file \"" + to + "\". ", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(tree.read("x.txt"), "first");
    // readlink returning 7, the length of "nowhere", shows the dangling link was left as it was.
    EXPECT_EQ(::readlink(tree.path("dangling.mvk").c_str(), std::array<char, 16>().data(), 16), 7);
}

TEST(FileSystem, RestoreCopyReplacesWithBackupModeAndTime)
{
    TempTree tree;
    const std::string backup = tree.write("x.txt.mvk", "old content");
    const struct timespec times[2] = {{1200000000, 0}, {1200000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, backup.c_str(), times, 0), 0);
    const std::string target = tree.write("x.txt", "new content that is longer");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);

    // The target is read-only (0444), yet the restore must still replace it with the backup's
    // content and time.
    ASSERT_TRUE(fs::CopyFileReplace(backup, target));
    EXPECT_EQ(TempTree::ReadFile(target), "old content");
    EXPECT_EQ(fs::LastWriteTime(target).value(), 1200000000);
    // A missing backup gives false and leaves the target's content untouched.
    EXPECT_FALSE(fs::CopyFileReplace(tree.path("missing.mvk"), target));
    EXPECT_EQ(TempTree::ReadFile(target), "old content");
    tree.mkdir("dir");
    // A folder is never replaced by a file.
    EXPECT_FALSE(fs::CopyFileReplace(backup, tree.path("dir")));
    EXPECT_EQ(tree.names(), (std::vector<std::string>{"dir", "x.txt", "x.txt.mvk"}));
}

TEST(FileSystem, LastWriteTimeOnTheTwoSecondGrid)
{
    TempTree tree;
    const std::string f = tree.write("f", "x");
    const struct timespec times[2] = {{1700000005, 0}, {1700000005, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    // The time is rounded down to an even second: 1700000005 gives 1700000004.
    EXPECT_EQ(fs::LastWriteTime(f).value(), 1700000004);
    // A missing file gives no time, not zero.
    EXPECT_FALSE(fs::LastWriteTime(tree.path("gone")).has_value());
}

TEST(FileSystem, ArchiveOnlyAddsOwnerWrite)
{
    TempTree tree;
    const std::string f = tree.write("f", "x");
    ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
    // Only the owner's write bit is added: 0444 becomes 0644, with the group and other bits as
    // they were.
    EXPECT_TRUE(fs::SetArchiveOnly(f));
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(FileSystem, AtomicWriteThroughLinkAndTempNames)
{
    TempTree tree;
    const std::string real = tree.write("real.txt", "old");
    ASSERT_EQ(::symlink(real.c_str(), tree.path("link.txt").c_str()), 0);
    // The write goes to the link's target, and the link itself is not replaced by a regular file.
    fs::WriteFileAtomic(tree.path("link.txt"), "new");
    EXPECT_EQ(TempTree::ReadFile(real), "new");
    struct stat st;
    ASSERT_EQ(::lstat(tree.path("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays a link";

    // As these cases show, the temporary's prefix must start the name, and five characters after
    // it are too few.
    EXPECT_TRUE(fs::IsTempFileName(".quandrel-tmp-a1B2c3"));
    EXPECT_FALSE(fs::IsTempFileName(".quandrel-tmp-a1B2c"));
    EXPECT_FALSE(fs::IsTempFileName("x.quandrel-tmp-a1B2c3"));
}

TEST(FileSystem, ReadingLeavesTheAccessTimeAlone)
{
    // An access time older than the last write would be updated by a plain read (relatime).
    TempTree tree;
    const std::string f = tree.write("f", "content");
    // Only the access time is set, so it lies before the write time, which is left as it was.
    const struct timespec times[2] = {{1000000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    EXPECT_EQ(fs::ReadWholeFile(f, 100), "content");
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

TEST(FileSystem, OnlyTemporariesNobodyHoldsAreRemoved)
{
    TempTree tree;
    const std::string temp = tree.write(".quandrel-tmp-a1B2c3", "half written");
    // Without our mark it is some file of the user's that has such a name: never removed.
    EXPECT_FALSE(fs::RemoveStaleTempFile(temp));
    EXPECT_TRUE(tree.exists(".quandrel-tmp-a1B2c3"));
    // Without user attributes there is no way to mark the file, so the rest of the test cannot
    // run.
    if (::setxattr(temp.c_str(), fs::kTempMarkName, fs::kTempMarkValue.data(), fs::kTempMarkValue.size(), 0) != 0)
        GTEST_SKIP() << "the test folder keeps no user attributes, so no leftover can be marked as ours";
    // A save in progress holds its temporary locked.
    const int held = ::open(temp.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // An exclusive flock stands for a writer that is still alive, and removal must refuse it.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_FALSE(fs::RemoveStaleTempFile(temp));
    EXPECT_TRUE(tree.exists(".quandrel-tmp-a1B2c3"));
    // Once its writer is gone (a killed run), it is left over and goes.
    ::close(held);
    EXPECT_TRUE(fs::RemoveStaleTempFile(temp));
    EXPECT_FALSE(tree.exists(".quandrel-tmp-a1B2c3"));
    // Once the file is gone, a further call reports false.
    EXPECT_FALSE(fs::RemoveStaleTempFile(temp));
}

TEST(FileSystem, ReadWholeFileLimitsAndErrors)
{
    TempTree tree;
    const std::string f = tree.write("f", std::string(100, 'x'));
    // The limit is inclusive: exactly 100 bytes are read with a limit of 100.
    EXPECT_EQ(fs::ReadWholeFile(f, 100).size(), 100u);
    try {
        // One byte over the limit throws with the text "Out of memory".
        fs::ReadWholeFile(f, 99);
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), "Out of memory");
    }
    ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0644), 0);
    // Opening or reading a FIFO with no writer would block, so it must fail with an Error instead.
    EXPECT_THROW(fs::ReadWholeFile(tree.path("fifo"), 100), Error) << "a FIFO must not hang";
}

// The editor reads a file twice (once to tell its encoding, once to show it): the second pass
// must see the file the first one saw, even when a save by another program has put a new file
// under the name meanwhile.
TEST(FileSystem, RewoundReaderReadsTheSameFileAgain)
{
    TempTree tree;
    const std::string f = tree.write("f", "first content");
    fs::FileReader reader(f, fs::LinkPolicy::Follow);
    std::string got(64, '\0');
    got.resize(reader.Read(got.data(), got.size()));
    EXPECT_EQ(got, "first content");
    // At end of file Read returns 0.
    EXPECT_EQ(reader.Read(got.data(), got.size()), 0u);

    const std::string other = tree.write("other", "a new file of another size");
    // The rename gives the name a new inode, but the reader still holds the old one.
    ASSERT_EQ(::rename(other.c_str(), f.c_str()), 0);
    reader.Rewind();
    std::string again(64, '\0');
    // After Rewind, reading 5 bytes gives "first" and the next read gives the remaining " content"
    // from the old file, not the new text.
    again.resize(reader.Read(again.data(), 5));
    EXPECT_EQ(again, "first");
    again.resize(64);
    again.resize(reader.Read(again.data(), again.size()));
    EXPECT_EQ(again, " content");
}

}  // namespace
