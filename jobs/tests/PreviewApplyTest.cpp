// Replacing what a preview showed: the files are replaced only while they are as the preview read
// them, so a change made after the preview is never overwritten by one that was not looked at.
#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <unordered_map>

#include "jobs/tests/TestSupport.h"

namespace quandrel::test {
namespace {

std::unordered_map<std::string, ContentMark> Marks(const Recorder &rec)
{
    std::unordered_map<std::string, ContentMark> marks;
    for (const ResultRow &r : rec.rows) {
        EXPECT_TRUE(r.pending);
        EXPECT_TRUE(r.previewedAs);
        if (r.previewedAs)
            marks[r.truePath] = *r.previewedAs;
    }
    return marks;
}

// Writes bytes over a file and gives it back its last-write time, so that only the content
// tells the change.
void OverwriteKeepingTime(const std::string &path, const std::string &bytes, const TempTree &t,
                          const std::string &relative)
{
    struct stat before { };
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    t.write(relative, bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(PreviewApply, ReplacesOnlyFilesStillAsPreviewed)
{
    TempTree t;
    const std::map<std::string, std::string> files = {
        {"same.txt", "alpha one\n"},          // unchanged: replaced
        {"edited.txt", "alpha two\n"},        // same size and time, other bytes: refused
        {"grown.txt", "alpha three\n"},       // longer: refused
        {"emptied.txt", "alpha four\n"},      // no longer holds the text: refused, not passed over
        {"crlf.txt", "a\r\nalpha five\r\n"},  // the CR LF rewrite reads the text, not the bytes
    };
    for (const auto &[name, bytes] : files)
        t.write(name, bytes);
    ReplaceInputs preview = CrLf(Replace(t.root(), "*.txt", "alpha", "omega"));
    preview.preview = true;
    Recorder previewed;
    RunJob(preview, previewed);
    ASSERT_EQ(previewed.rows.size(), files.size());
    for (const auto &[name, bytes] : files)
        EXPECT_EQ(t.read(name), bytes) << "a preview writes nothing";

    OverwriteKeepingTime(t.path("edited.txt"), "alpha TWO\n", t, "edited.txt");
    t.write("grown.txt", "alpha three and more\n");
    OverwriteKeepingTime(t.path("emptied.txt"), "gamma four\n", t, "emptied.txt");

    ReplaceInputs apply = CrLf(Replace(t.root(), "*.txt", "alpha", "omega"));
    apply.previewed = std::make_shared<const std::unordered_map<std::string, ContentMark>>(Marks(previewed));
    Recorder applied;
    RunJob(apply, applied);

    std::map<std::string, std::pair<bool, std::string>> rows;
    for (const ResultRow &r : applied.rows)
        rows[r.fileName] = {r.success, r.remark};
    const std::pair<bool, std::string> refused{false, kChangedAfterPreview};
    EXPECT_EQ(rows["same.txt"], std::make_pair(true, std::string()));
    EXPECT_EQ(rows["crlf.txt"], std::make_pair(true, std::string()));
    EXPECT_EQ(rows["edited.txt"], refused);
    EXPECT_EQ(rows["grown.txt"], refused);
    EXPECT_EQ(rows["emptied.txt"], refused);
    EXPECT_EQ(t.read("same.txt"), "omega one\r\n");
    EXPECT_EQ(t.read("crlf.txt"), "a\r\nomega five\r\n");
    EXPECT_EQ(t.read("edited.txt"), "alpha TWO\n");
    EXPECT_EQ(t.read("grown.txt"), "alpha three and more\n");
    EXPECT_EQ(t.read("emptied.txt"), "gamma four\n");
}

// A file that no preview read (it came into the tree afterwards) is not replaced either.
TEST(PreviewApply, FileNotPreviewedIsRefused)
{
    TempTree t;
    t.write("a.txt", "alpha\n");
    ReplaceInputs preview = Replace(t.root(), "*.txt", "alpha", "omega");
    preview.preview = true;
    Recorder previewed;
    RunJob(preview, previewed);
    t.write("b.txt", "alpha\n");

    ReplaceInputs apply = Replace(t.root(), "*.txt", "alpha", "omega");
    apply.previewed = std::make_shared<const std::unordered_map<std::string, ContentMark>>(Marks(previewed));
    Recorder applied;
    RunJob(apply, applied);
    ASSERT_EQ(applied.rows.size(), 2u);
    EXPECT_EQ(t.read("a.txt"), "omega\n");
    EXPECT_EQ(t.read("b.txt"), "alpha\n");
    for (const ResultRow &r : applied.rows)
        EXPECT_EQ(r.success, r.fileName == "a.txt") << r.fileName << ": " << r.remark;
}

}  // namespace
}  // namespace quandrel::test
