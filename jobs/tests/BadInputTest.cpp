// Trees that a job must get through without crashing: deep nesting, names that are not text in
// the code page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jobs/tests/TestSupport.h"

namespace quandrel::test {
namespace {

TEST(BadInput, FoldersNestedHundredsOfLevelsDeep)
{
    TempTree t;
    std::string rel;
    for (int i = 0; i < 400; ++i)
        rel += "d/";
    t.write(rel + "deep.txt", "word");
    t.write(rel + "deep.txt.mvk", "old");
    EXPECT_EQ(CountMatchingFiles(t.root(), true, ".txt"), 1);

    FindInputs find = Find(t.root(), "*.txt", "word");
    find.subFolders = true;
    Recorder f;
    RunJob(find, f);
    EXPECT_EQ(f.rowPaths(), std::vector<std::string>{t.path(rel + "deep.txt")});

    ReplaceInputs replace = CrLf(Replace(t.root(), "*.txt", "word", "X"));
    replace.subFolders = true;
    Recorder r;
    RunJob(replace, r);
    EXPECT_EQ(t.read(rel + "deep.txt"), "X\r\n");

    RestoreInputs restore;
    restore.folder = t.root();
    restore.restore = restore.subFolders = restore.deleteBackups = true;
    Recorder s;
    RunJob(restore, s);
    EXPECT_EQ(t.read(rel + "deep.txt"), "old");
    EXPECT_FALSE(t.exists(rel + "deep.txt.mvk"));
}

// Deeper than a path may be long: the folders past the limit cannot be listed and add nothing.
TEST(BadInput, TreeDeeperThanTheLongestPath)
{
    TempTree t;
    int fd = ::open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string name(200, 'n');
    for (int i = 0; i < 30; ++i) {  // about 6000 bytes of path
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(file, "word", 4), 4);
        ::close(file);
    }
    ::close(fd);
    FindInputs in = Find(t.root(), "*.txt", "word");
    in.subFolders = true;
    Recorder rec;
    RunJob(in, rec);
    EXPECT_GT(rec.rows.size(), 5u);
    EXPECT_LT(rec.rows.size(), 30u);
    EXPECT_EQ(CountMatchingFiles(t.root(), true, ".txt"), static_cast<std::int64_t>(rec.steps));
    // Leave a tree that the fixture can remove with ordinary paths.
    fd = ::open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 30; ++i) {
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    // Remove from the bottom up, relative to each parent.
    for (int i = 30; i > 0; --i) {
        ::unlinkat(fd, "f.txt", 0);
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = parent;
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::close(fd);
}

TEST(BadInput, NamesThatAreNotTextInTheCodePage)
{
    TempTree t;
    const std::string badUtf8 = "\xff\xfe-Word.TXT";
    const std::string highBeforeDot = "a\x81.txt";  // 81 2E is no GBK character: the dot is a dot
    t.write(badUtf8, "word");
    t.write(highBeforeDot, "word");
    t.write("plain.txt", "word");

    Recorder utf8;
    RunJob(Find(t.root(), "*.txt", "word"), utf8);
    EXPECT_EQ(utf8.rows.size(), 3u);
    bool sawBad = false;
    for (const ResultRow &r : utf8.rows) {
        if (r.truePath == t.path(badUtf8)) {
            sawBad = true;
            EXPECT_EQ(r.fileName, badUtf8);  // its bytes as they are
        }
    }
    EXPECT_TRUE(sawBad);

    FindInputs gbk = Find(t.root(), "*.txt", "word");
    gbk.encodings = Encodings::Forced(CodePage("GBK"));
    Recorder g;
    RunJob(gbk, g);
    // The count and the walk agree on the names, whatever the code page: on POSIX every "." and
    // "/" byte is itself.
    EXPECT_EQ(CountMatchingFiles(t.root(), false, ".txt"), 3);
    EXPECT_EQ(g.steps, 3);
    EXPECT_EQ(g.rows.size(), 3u);

    ReplaceInputs replace = CrLf(Replace(t.root(), "*.txt", "word", "X"));
    Recorder rep;
    RunJob(replace, rep);
    EXPECT_EQ(t.read(badUtf8), "X\r\n");
}

}  // namespace
}  // namespace quandrel::test
