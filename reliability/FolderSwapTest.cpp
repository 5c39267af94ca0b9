// A folder of the tree swapped for a symbolic link to another folder while a job runs: after the
// listing and before the job reaches it, or in the middle of its files. Whatever the moment, no
// file outside the tree is read, written, backed up, restored or deleted, and every file the
// listing took has a row that says what happened to it.
#include <unistd.h>

#include <variant>

#include "reliability/Support.h"

namespace quandrel::test {
namespace {

enum class Kind { Find, Replace, Restore };
enum class When { AfterListing, MidFolder };

struct SwapCase {
    const char *name;
    Kind kind;
    When when;
};

const CodePage &Utf8()
{
    static const CodePage page("UTF-8");
    return page;
}

// The job as the windows start it: its count lists the tree, and the job walks that listing.
JobInputs Prepared(Kind kind, const std::string &folder)
{
    CommandOutcome out;
    switch (kind) {
    case Kind::Find:
        out = PrepareFind(FindFields{folder, "word", "*.txt", false, true, 1}, Utf8());
        break;
    case Kind::Replace: {
        ReplaceFields f{folder, "word", "new", "*.txt"};
        f.backup = f.subFolders = true;
        f.threads = 1;
        out = PrepareReplace(f, Utf8());
        break;
    }
    case Kind::Restore:
        out = PrepareRestore(RestoreFields{folder, true, true, true, 1}, Utf8());
        break;
    }
    EXPECT_TRUE(std::holds_alternative<LaunchData>(out));
    return std::get<LaunchData>(out).inputs;
}

class FolderSwap : public ::testing::TestWithParam<SwapCase> { };

TEST_P(FolderSwap, NothingOutsideIsTouchedAndEveryFileHasItsRow)
{
    const SwapCase c = GetParam();
    TempTree t, outside;
    const std::vector<std::string> names{"f1.txt", "f2.txt", "f3.txt"};
    for (const std::string &n : names) {
        t.write("sub/" + n, "word\n");
        outside.write(n, "outside word\n");
        outside.write(n + ".mvk", "outside backup\n");
        if (c.kind == Kind::Restore)
            t.write("sub/" + n + ".mvk", "old word\n");
    }
    const JobInputs inputs = Prepared(c.kind, t.root());
    const auto swap = [&] {
        ASSERT_EQ(::rename(t.path("sub").c_str(), t.path("away").c_str()), 0);
        ASSERT_EQ(::symlink(outside.root().c_str(), t.path("sub").c_str()), 0);
    };
    Recorder rec;
    int posts = 0;
    if (c.when == When::AfterListing) {
        swap();
    } else {
        // One worker posts a file's folder just before it reads the file: the third post of the
        // folder is the second file's, after the first was done through the real folder.
        rec.onFolder = [&](const std::string &folder) {
            if (folder == t.path("sub/") && ++posts == 3)
                swap();
        };
    }
    RunJob(inputs, rec);
    EXPECT_TRUE(rec.endings.empty());

    for (const std::string &n : names) {
        EXPECT_EQ(outside.read(n), "outside word\n") << n;
        EXPECT_EQ(outside.read(n + ".mvk"), "outside backup\n") << n;
    }
    EXPECT_EQ(outside.names().size(), 2 * names.size());
    // Every listed file has a row; each says what became of the file in the folder that was
    // swapped away, which the job reached only through the folder it had opened, if at all.
    ASSERT_EQ(rec.rows.size(), names.size());
    int done = 0;
    for (const ResultRow &row : rec.rows) {
        const std::string n = row.truePath.substr(t.path("sub/").size());
        const std::string name = c.kind == Kind::Restore ? n.substr(0, n.size() - 4) : n;
        ASSERT_EQ(row.truePath.rfind(t.path("sub/"), 0), 0u) << row.truePath;
        if (!row.success) {
            EXPECT_EQ(row.remark.rfind("Cannot open file \"" + row.truePath + "\". ", 0), 0u) << row.remark;
        }
        done += row.success;
        switch (c.kind) {
        case Kind::Find:
            break;
        case Kind::Replace:
            EXPECT_EQ(t.read("away/" + name), row.success ? "new\n" : "word\n") << name;
            EXPECT_EQ(t.exists("away/" + name + ".mvk"), row.success) << name;
            break;
        case Kind::Restore:
            EXPECT_EQ(t.read("away/" + name), row.success ? "old word\n" : "word\n") << name;
            break;
        }
    }
    // Once the job is in the folder it keeps to the folder it opened, as find and rm -r do: the
    // rest of its files are done there. Before that, the link is refused.
    EXPECT_EQ(done, c.when == When::AfterListing ? 0 : 3);
    if (c.kind == Kind::Restore) {
        // Deleting goes by the path again, which now leads out of the tree: refused, with a row.
        for (const std::string &n : names)
            EXPECT_TRUE(t.exists("away/" + n + ".mvk")) << n;
        EXPECT_EQ(rec.changes.size(), static_cast<std::size_t>(done));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FolderSwap,
                         ::testing::Values(SwapCase{"FindAfterListing", Kind::Find, When::AfterListing},
                                           SwapCase{"FindMidFolder", Kind::Find, When::MidFolder},
                                           SwapCase{"ReplaceAfterListing", Kind::Replace, When::AfterListing},
                                           SwapCase{"ReplaceMidFolder", Kind::Replace, When::MidFolder},
                                           SwapCase{"RestoreAfterListing", Kind::Restore, When::AfterListing},
                                           SwapCase{"RestoreMidFolder", Kind::Restore, When::MidFolder}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quandrel::test
