// Trees and files that try to trip a job: symbolic-link loops and links out of the tree, names
// with line breaks, tabs, leading dashes and bytes that are not text, a 3 GiB (sparse) file,
// and files that change size, vanish or turn into something else while a job walks them.
#include <algorithm>
#include <atomic>
#include <thread>

#include "common/Error.h"
#include "engine/LineList.h"
#include "reliability/Support.h"

namespace quandrel::test {
namespace {

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t from = 0, at;
    while ((at = text.find('\n', from)) != std::string::npos) {
        out.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    return out;
}

// Loops (a folder link to its parent, to the root, a link to itself) and links leading out of
// the tree: all three jobs pass every link over, end, and never touch what a link names.
TEST(HostileTrees, LinkLoopsAndLinksOutOfTheTree)
{
    TempTree t, outside;
    outside.write("o.txt", "word\r\n");
    outside.write("o.txt.mvk", "outside backup\r\n");
    t.write("a/real.txt", "word\r\n");
    t.write("b.txt", "word\r\n");
    ASSERT_EQ(::symlink("..", t.path("a/loop").c_str()), 0);
    ASSERT_EQ(::symlink(t.root().c_str(), t.path("a/root").c_str()), 0);
    ASSERT_EQ(::symlink("self.txt", t.path("a/self.txt").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere.txt", t.path("dangling.txt").c_str()), 0);
    ASSERT_EQ(::symlink(outside.root().c_str(), t.path("out").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path("o.txt").c_str(), t.path("o.txt").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path("o.txt.mvk").c_str(), t.path("o.txt.mvk").c_str()), 0);

    ChildResult r = RunProgram(Cli({"find", "--folder", t.root(), "--find", "", "--subfolders"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CountLines(r.out), 2u) << r.out;
    r = RunProgram(
        Cli({"replace", "--folder", t.root(), "--find", "word", "--replace", "X", "--backup", "--subfolders"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CountLines(r.out), 2u) << r.out;
    EXPECT_NE(r.err.find("2 files matched (2 counted)"), std::string::npos) << r.err;
    EXPECT_EQ(t.read("a/real.txt"), "X\r\n");
    r = RunProgram(Cli({"restore", "--folder", t.root(), "--restore", "--delete", "--subfolders"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CountLines(r.out), 2u) << r.out;
    EXPECT_EQ(t.read("a/real.txt"), "word\r\n");

    EXPECT_EQ(outside.read("o.txt"), "word\r\n");
    EXPECT_EQ(outside.read("o.txt.mvk"), "outside backup\r\n");
    for (const char *link : {"a/loop", "a/root", "a/self.txt", "dangling.txt", "out", "o.txt", "o.txt.mvk"}) {
        struct stat st;
        ASSERT_EQ(::lstat(t.path(link).c_str(), &st), 0) << link;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
}

// Names that are awkward for a shell or a line-based reader: every file is handled, and
// quandrel-cli keeps one line per row both in columns and in JSON.
TEST(HostileTrees, AwkwardNamesKeepOneLinePerRow)
{
    TempTree t;
    const std::vector<std::string> names = {
        "-rf.txt",         "--help.txt",         "new\nline.txt",      "cr\rname.txt",
        "tab\there.txt",   "\xff\xfe bad.txt",   "back\\slash.txt",    "quote\"d.txt",
        " lead space.txt", "-dash folder/x.txt", "line\nfolder/y.txt", "\xe4\xb8\xad\xe6\x96\x87.txt"};
    for (const std::string &n : names)
        t.write(n, "word\r\n");

    ChildResult r =
        RunProgram(Cli({"replace", "--folder", t.root(), "--find", "word", "--replace", "X", "--subfolders"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> rows = SplitLines(r.out);
    EXPECT_EQ(rows.size(), names.size()) << r.out;
    for (const std::string &row : rows)
        EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 7) << row;  // eight columns: the true path last
    for (const std::string &n : names)
        EXPECT_EQ(t.read(n), "X\r\n") << n;

    r = RunProgram(Cli({"find", "--folder", t.root(), "--find", "X", "--subfolders", "--json"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> json = SplitLines(r.out);
    EXPECT_EQ(json.size(), names.size()) << r.out;
    for (const std::string &line : json) {
        EXPECT_EQ(line.front(), '{') << line;
        EXPECT_EQ(line.back(), '}') << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    }
    EXPECT_NE(r.out.find("new\\nline.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cr\\rname.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tab\\there.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("quote\\\"d.txt"), std::string::npos) << r.out;
}

// A 3 GiB file (sparse, the text "word" at both ends): Find reads it in pieces and lists it
// like any file, but it is too large for the engine's 32-bit sizes to be rewritten, so Replace
// gives "Out of memory" for it alone. It is never rewritten or backed up, and the small file
// beside it is handled.
TEST(HostileTrees, ThreeGibFile)
{
    TempTree t;
    t.write("small.txt", "word\r\n");
    const std::string huge = t.path("huge.txt");
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const off_t size = off_t(3) << 30;
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::pwrite(fd, "word", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "word", 4, size - 4), 4);
        ::close(fd);
    }
    struct stat before;
    ASSERT_EQ(::stat(huge.c_str(), &before), 0);

    Recorder all;
    RunJob(Find(t.root(), "*.txt", ""), all);
    EXPECT_EQ(all.steps, 2);
    ASSERT_EQ(all.rows.size(), 2u);
    for (const ResultRow &row : all.rows)
        EXPECT_TRUE(row.success) << row.truePath << ": " << row.remark;
    Recorder found;
    RunJob(Find(t.root(), "*.txt", "word"), found);
    EXPECT_EQ(found.steps, 2);
    std::vector<std::string> foundPaths = found.rowPaths();
    std::sort(foundPaths.begin(), foundPaths.end());  // listing order
    EXPECT_EQ(foundPaths, (std::vector<std::string>{huge, t.path("small.txt")}));
    for (const ResultRow &row : found.rows)
        EXPECT_TRUE(row.success) << row.truePath << ": " << row.remark;

    ReplaceInputs replace = Replace(t.root(), "*.txt", "word", "X");
    replace.backup = true;
    Recorder rep;
    RunJob(replace, rep);
    EXPECT_EQ(rep.steps, 2);
    ASSERT_EQ(rep.rows.size(), 2u);
    for (const ResultRow &row : rep.rows) {
        EXPECT_EQ(row.success, row.truePath != huge) << row.truePath;
        if (row.truePath == huge) {
            EXPECT_EQ(row.remark, "Out of memory");
        }
    }
    EXPECT_EQ(t.read("small.txt"), "X\r\n");
    struct stat after;
    ASSERT_EQ(::stat(huge.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(t.exists("huge.txt.mvk"));
    EXPECT_TRUE(TempFilesUnder(t.root()).empty());

    // The same through quandrel-cli: one failure row, exit status 1.
    const ChildResult r = RunProgram(Cli({"replace", "--folder", t.root(), "--find", "word", "--replace", "Y"}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("huge.txt\t.txt\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tOut of memory\t"), std::string::npos) << r.out;
}

// Files whose size does not tell how much they hold: /proc files (size 0, more to read) and
// sysfs attributes (size 4096, less to read). Neither may be taken for its whole content.
TEST(HostileTrees, FilesThatGrowOrShrinkWhileRead)
{
    const std::string grows = "/proc/self/status";
    try {
        fs::ReadWholeFile(grows, 1 << 20);
        ADD_FAILURE() << "no error for a file that grew while read";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + grows + "\". The file grew while it was read");
    }
    LineList lines;
    EXPECT_THROW(LoadTextFile(lines, grows), Error);

    const std::string shrinks = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat st;
    if (::stat(shrinks.c_str(), &st) != 0 || st.st_size != 4096)
        GTEST_SKIP() << "no sysfs attribute to read here";
    try {
        fs::ReadWholeFile(shrinks, 1 << 20);
        ADD_FAILURE() << "no error for a file that shrank while read";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + shrinks + "\". The file shrank while it was read");
    }
}

// Between the listing and the load a file is deleted, or replaced by a FIFO: Find lists each with
// "Cannot open file" (and does not hang on the FIFO); Replace leaves both alone and never
// brings the deleted file back or backs it up.
TEST(HostileTrees, FilesThatVanishOrChangeKindMidWalk)
{
    for (const bool replacing : {false, true}) {
        TempTree t;
        t.write("gone.txt", "word\r\n");
        t.write("fifo.txt", "word\r\n");
        t.write("kept.txt", "word\r\n");
        Recorder rec;
        bool changed = false;
        int posts = 0;
        // The walk posts its folder before listing it; the second post is the first file's own,
        // after the listing and just before that file is loaded.
        rec.onFolder = [&](const std::string &) {
            if (++posts != 2)
                return;
            changed = true;
            ::unlink(t.path("gone.txt").c_str());
            ::unlink(t.path("fifo.txt").c_str());
            ::mkfifo(t.path("fifo.txt").c_str(), 0644);
        };
        if (replacing) {
            ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
            in.backup = true;
            RunJob(in, rec);
            // What could not be read is listed as failed; only the kept file is replaced.
            ASSERT_EQ(rec.rows.size(), 3u);
            for (const ResultRow &row : rec.rows)
                EXPECT_EQ(row.success, row.truePath == t.path("kept.txt")) << row.truePath;
            EXPECT_FALSE(t.exists("gone.txt"));
            EXPECT_FALSE(t.exists("gone.txt.mvk"));
            EXPECT_FALSE(t.exists("fifo.txt.mvk"));
            EXPECT_EQ(t.read("kept.txt"), "X\r\n");
        } else {
            RunJob(Find(t.root(), "*.txt", ""), rec);
            EXPECT_EQ(rec.steps, 3);
            ASSERT_EQ(rec.rows.size(), 3u);
            for (const ResultRow &row : rec.rows) {
                if (row.truePath == t.path("kept.txt")) {
                    EXPECT_TRUE(row.success);
                    continue;
                }
                EXPECT_FALSE(row.success) << row.truePath;
                EXPECT_EQ(row.remark.rfind("Cannot open file \"" + row.truePath + "\". ", 0), 0u) << row.remark;
            }
        }
        EXPECT_TRUE(changed);
    }
}

// Another program rewrites a file in place, between two sizes, while Find jobs read it again and
// again: each read gives the whole file or "Cannot open file", never a crash or a wrong row.
TEST(HostileTrees, FileRewrittenInPlaceDuringFinds)
{
    TempTree t;
    const std::string small = "word\r\n", large(1 << 20, 'w');
    t.write("busy.txt", small);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const int fd = ::open(t.path("busy.txt").c_str(), O_WRONLY);
        for (bool big = true; !stop; big = !big) {
            const std::string &c = big ? large : small;
            (void)!::ftruncate(fd, static_cast<off_t>(c.size()));
            (void)!::pwrite(fd, c.data(), c.size(), 0);
        }
        ::close(fd);
    });
    int ok = 0, refused = 0;
    for (int i = 0; i < 200; ++i) {
        Recorder rec;
        RunJob(Find(t.root(), "*.txt", ""), rec);
        ASSERT_EQ(rec.rows.size(), 1u);
        if (rec.rows[0].success) {
            ++ok;
        } else {
            ++refused;
            EXPECT_EQ(rec.rows[0].remark.rfind("Cannot open file \"" + t.path("busy.txt") + "\". ", 0), 0u)
                << rec.rows[0].remark;
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(ok + refused, 200);
}

}  // namespace
}  // namespace quandrel::test
