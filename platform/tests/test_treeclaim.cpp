// Claims on folder trees: a second claim that overlaps a held one is refused, whichever way the
// two folders nest and whatever path names them; a released claim, or one whose process was
// killed, no longer counts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "TempTree.h"
#include "platform/TreeClaim.h"

using namespace quandrel;
using quandrel::test::TempTree;

namespace {

struct ClaimCase {
    const char *name;
    const char *first;  // folders relative to the tree; "" is its root
    bool firstSub;
    const char *second;
    bool secondSub;
    bool refused;
};

class TreeClaims : public ::testing::TestWithParam<ClaimCase> { };

TEST_P(TreeClaims, SecondClaimIsRefusedExactlyWhenTheTreesOverlap)
{
    const ClaimCase c = GetParam();
    TempTree state, t;
    t.mkdir("a/b/c");
    t.mkdir("d");
    ASSERT_EQ(::symlink(t.path("a/b").c_str(), t.path("to-b").c_str()), 0);
    const std::string claims = state.path("claims");
    auto first = fs::TreeClaim::Take(claims, t.path(c.first), c.firstSub);
    ASSERT_TRUE(first);
    auto second = fs::TreeClaim::Take(claims, t.path(c.second), c.secondSub);
    EXPECT_EQ(!second, c.refused);
    second.reset();
    first->Release();
    EXPECT_TRUE(fs::TreeClaim::Take(claims, t.path(c.second), c.secondSub)) << "released, yet still counted";
}

INSTANTIATE_TEST_SUITE_P(Table, TreeClaims,
                         ::testing::Values(ClaimCase{"SameFolder", "a", false, "a", false, true},
                                           ClaimCase{"SameFolderByALink", "a/b", false, "to-b", false, true},
                                           ClaimCase{"BelowATreeWithSubfolders", "a", true, "a/b/c", false, true},
                                           ClaimCase{"AboveWithSubfolders", "a/b/c", false, "", true, true},
                                           ClaimCase{"BelowByALink", "a", true, "to-b", false, true},
                                           ClaimCase{"BelowAFolderWithoutSubfolders", "a", false, "a/b", true, false},
                                           ClaimCase{"AboveWithoutSubfolders", "a/b", true, "a", false, false},
                                           ClaimCase{"Siblings", "a", true, "d", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A job that was killed leaves its claim's file, which nothing holds: it does not refuse others,
// and it is removed. A claim held by another open file (another process) still refuses.
TEST(TreeClaim, LeftoverOfAKilledJobIsRemoved)
{
    TempTree state, t;
    const std::string claims = state.path("claims");
    auto held = fs::TreeClaim::Take(claims, t.root(), true);
    ASSERT_TRUE(held);
    std::vector<std::string> names = state.names("claims");
    ASSERT_EQ(names.size(), 2u);  // the guard and the claim
    const std::string claimFile = names[0] == ".guard" ? names[1] : names[0];
    // The same claim, copied as a killed process would leave it: nobody holds the copy.
    const std::string leftover = state.write("claims/" + claimFile + "-left", state.read("claims/" + claimFile));
    EXPECT_FALSE(fs::TreeClaim::Take(claims, t.root(), false));
    held->Release();
    EXPECT_TRUE(fs::TreeClaim::Take(claims, t.root(), false));
    EXPECT_FALSE(state.exists("claims/" + claimFile + "-left"));
    EXPECT_EQ(state.names("claims"), std::vector<std::string>{".guard"});
}

}  // namespace
