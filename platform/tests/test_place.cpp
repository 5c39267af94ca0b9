// Folders below a chosen folder are reached from it without following a link at any step, with
// the kernel's openat2 and, where it is missing, a part at a time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "TempTree.h"
#include "common/Error.h"
#include "platform/FileSystem.h"
#include "platform/Place.h"

using namespace quandrel;
using quandrel::test::TempTree;

namespace {

class TreeRootTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        fs::TestSeams seams;
        seams.stepByStepFolders = GetParam();
        fs::SetTestSeams(seams);
    }
    void TearDown() override { fs::SetTestSeams({}); }
};

TEST_P(TreeRootTest, OpensRealFoldersAndRefusesEveryLink)
{
    TempTree t, outside;
    t.write("a/b/c/f.txt", "inside");
    outside.write("b/c/f.txt", "outside");
    ASSERT_EQ(::symlink(outside.root().c_str(), t.path("link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path("b").c_str(), t.path("a/lb").c_str()), 0);
    const fs::TreeRoot root(t.root());

    const auto opened = root.Open(t.path("a/b/c/"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(fs::ReadWholeFile(fs::Place(opened, "f.txt"), 100, fs::LinkPolicy::Refuse), "inside");
    EXPECT_EQ(root.Open(t.root()).get(), root.Open(t.root()).get());  // the root itself, held once

    struct Refused {
        std::string folder;
        int err;
    };
    for (const Refused &r :
         {Refused{t.path("link/"), ELOOP}, Refused{t.path("link/b/"), ELOOP}, Refused{t.path("a/lb/c/"), ELOOP},
          Refused{t.path("a/missing/"), ENOENT}, Refused{outside.path("b/"), EXDEV}}) {
        errno = 0;
        EXPECT_FALSE(root.Open(r.folder)) << r.folder;
        EXPECT_EQ(errno, r.err) << r.folder;
    }

    fs::FolderCache cache;
    EXPECT_EQ(fs::ReadWholeFile(root.PlaceOf(t.path("a/b/c/f.txt"), cache), 100, fs::LinkPolicy::Refuse), "inside");
    try {
        (void)root.PlaceOf(t.path("a/lb/c/f.txt"), cache);
        ADD_FAILURE() << "reached through a link";
    } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + t.path("a/lb/c/f.txt") + "\". ", 0), 0u)
            << e.what();
    }
}

// A folder held open stays the folder it was: swapped for a link, its files are still its own.
TEST_P(TreeRootTest, HeldFolderIsNotRedirectedByASwap)
{
    TempTree t, outside;
    t.write("sub/f.txt", "inside");
    outside.write("f.txt", "outside");
    const fs::TreeRoot root(t.root());
    fs::FolderCache cache;
    const fs::Place place = root.PlaceOf(t.path("sub/f.txt"), cache);
    ASSERT_EQ(::rename(t.path("sub").c_str(), t.path("away").c_str()), 0);
    ASSERT_EQ(::symlink(outside.root().c_str(), t.path("sub").c_str()), 0);

    fs::WriteFileAtomic(place, "new", fs::LinkPolicy::Refuse, fs::Durability::NoFlush);
    EXPECT_EQ(place.Path(), t.path("sub/f.txt"));  // rows show the path the listing gave
    EXPECT_EQ(t.read("away/f.txt"), "new");
    EXPECT_EQ(outside.read("f.txt"), "outside");
    EXPECT_EQ(outside.names(), std::vector<std::string>{"f.txt"});
}

INSTANTIATE_TEST_SUITE_P(Openat2AndStepByStep, TreeRootTest, ::testing::Bool());

}  // namespace
