// A file another program changes while a Replace handles it: the change is met just before the
// rename (injected there), and the job then writes nothing. The other program's content stays,
// the row fails with "文件在处理过程中被修改,未替换.", and no backup or temporary is left.
#include <sys/stat.h>

#include <cstdio>

#include "platform/FileSystem.h"
#include "reliability/Support.h"

namespace quandrel::test {
namespace {

enum class Change { None, SameSizeNewTime, Grown, ReplacedByRename, Removed };

Change g_change = Change::None;  // set while no job runs; used once by the hook
bool g_done = false;

void WriteFile(const std::string &path, const std::string &content)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

// Another program, at the last moment before the rename of the file's new text.
void OtherProgram(fs::SavePoint point, const std::string &target)
{
    if (point != fs::SavePoint::BeforeRename || g_done)
        return;
    g_done = true;
    switch (g_change) {
    case Change::None:
        break;
    case Change::SameSizeNewTime: {
        // Same size, new bytes in place, and a last-write time that surely differs.
        const int fd = ::open(target.c_str(), O_WRONLY);
        (void)!::pwrite(fd, "WORD", 4, 0);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ::futimens(fd, times);
        ::close(fd);
        break;
    }
    case Change::Grown: {
        std::FILE *f = std::fopen(target.c_str(), "ab");
        std::fputs("more\r\n", f);
        std::fclose(f);
        break;
    }
    case Change::ReplacedByRename:
        WriteFile(target + ".new", "word from elsewhere\r\n");
        ::rename((target + ".new").c_str(), target.c_str());
        break;
    case Change::Removed:
        ::unlink(target.c_str());
        break;
    }
}

struct Expected {
    const char *name;
    Change change;
    const char *content;  // what a.txt holds afterwards; nullptr: no a.txt
};

TEST(ChangedFiles, AFileChangedBeforeItsRenameIsNotReplaced)
{
    const Expected cases[] = {
        {"unchanged", Change::None, "X\r\n"},
        {"same size, new time", Change::SameSizeNewTime, "WORD\r\n"},
        {"grown", Change::Grown, "word\r\nmore\r\n"},
        {"replaced by rename", Change::ReplacedByRename, "word from elsewhere\r\n"},
        {"removed", Change::Removed, nullptr},
    };
    for (const Expected &c : cases) {
        for (const bool backup : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (backup ? ", backup" : ", no backup"));
            TempTree t;
            t.write("a.txt", "word\r\n");
            ReplaceInputs in = Replace(t.root(), "*.txt", "word", "X");
            in.backup = backup;
            g_change = c.change;
            g_done = false;
            fs::SetTestSeams({&OtherProgram, false});
            Recorder rec;
            RunJob(in, rec);
            fs::SetTestSeams({});
            ASSERT_TRUE(g_done) << "the save never reached its rename";
            ASSERT_EQ(rec.rows.size(), 1u);
            if (c.change == Change::None) {
                EXPECT_TRUE(rec.rows[0].success) << rec.rows[0].remark;
                EXPECT_EQ(t.exists("a.txt.mvk"), backup);
            } else {
                EXPECT_FALSE(rec.rows[0].success);
                EXPECT_EQ(rec.rows[0].remark, "文件在处理过程中被修改,未替换.");
                EXPECT_FALSE(t.exists("a.txt.mvk")) << "a backup was left for a file that was not replaced";
            }
            if (c.content) {
                EXPECT_EQ(t.read("a.txt"), c.content);
            } else {
                EXPECT_FALSE(t.exists("a.txt")) << "the removed file came back";
            }
            EXPECT_TRUE(TempFilesUnder(t.root()).empty());
        }
    }
}

}  // namespace
}  // namespace quandrel::test
