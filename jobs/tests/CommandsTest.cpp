// The start commands' checks, count and launch data.
#include "common/Fun.h"
#include "jobs/tests/TestSupport.h"
#include "platform/FileSystem.h"

namespace quandrel::test {
namespace {

const CodePage &Utf8()
{
    static const CodePage page("UTF-8");
    return page;
}

struct RefusalCase {
    const char *name;
    const char *folder;  // "@" stands for an existing folder holding a.txt, b.c and a folder sub
    const char *find, *replace, *format;
    const char *message, *title;
};

std::string FolderFor(const TempTree &t, const char *folder)
{
    return std::string(folder) == "@" ? t.root() : std::string(folder);
}

class ReplaceRefusals : public ::testing::TestWithParam<RefusalCase> { };

TEST_P(ReplaceRefusals, FirstFailingCheckRefuses)
{
    const RefusalCase c = GetParam();
    TempTree t;
    t.write("a.txt", "x");
    ReplaceFields f{FolderFor(t, c.folder), c.find, c.replace, c.format};
    const CommandOutcome out = PrepareReplace(f, Utf8());
    ASSERT_TRUE(std::holds_alternative<Refusal>(out));
    EXPECT_EQ(std::get<Refusal>(out).message, c.message);
    EXPECT_EQ(std::get<Refusal>(out).title, c.title);
    // Only a folder without a file to work on is "nothing to do"; every other refusal is a wrong input.
    EXPECT_EQ(std::get<Refusal>(out).nothingToDo, std::string(c.name) == "NoFiles");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceRefusals,
    ::testing::Values(
        RefusalCase{"FolderEmpty", "", "", "", "", "请选择需要替换的文件夹!", "提示..."},
        RefusalCase{"FolderOfSpaces", "   ", "a", "b", "*.txt", "需要替换的文件夹无效!", "出错了..."},
        RefusalCase{"FolderMissing", "/nonexistent/quandrel", "a", "b", "*.txt", "需要替换的文件夹无效!", "出错了..."},
        RefusalCase{"FindEmpty", "@", "", "b", "*.txt", "需要查找的内容不能为空!", "出错了..."},
        RefusalCase{"TextsEqualBeforeFormat", "@", "ab", "ab", "", "查找和替换的内容不能相等!", "出错了..."},
        RefusalCase{"FormatEmpty", "@", "a", "b", "  ", "需要查找的文件格式不能为空! 格式如:*.txt", "出错了..."},
        RefusalCase{"FormatStar", "@", "a", "b", "*", "需要查找的文件格式必须大于3位字符! 格式如:*.txt", "出错了..."},
        RefusalCase{"FormatStarDot", "@", "a", "b", "*.", "需要查找的文件格式必须大于3位字符! 格式如:*.txt",
                    "出错了..."},
        RefusalCase{"BackupFormat", "@", "a", "b", "* .MVK", "文件格式不能为\"Quandrel\"的备份文件格式[.mvk]!",
                    "出错了..."},
        RefusalCase{"FirstNotStar", "@", "a", "b", ".txt", "文件格式的第一个字符必须为\"*\"号! 格式如:*.txt",
                    "出错了..."},
        RefusalCase{"SecondNotDot", "@", "a", "b", "**txt", "文件格式的第二个字符必须为\".\"号! 格式如:*.txt",
                    "出错了..."},
        RefusalCase{"NoFiles", "@", "a", "b", "* .DOC", "文件夹无[*.doc]类型文件,操作失败!", "提示..."}),
    [](const auto &info) { return std::string(info.param.name); });

class FindRefusals : public ::testing::TestWithParam<RefusalCase> { };

TEST_P(FindRefusals, FirstFailingCheckRefuses)
{
    const RefusalCase c = GetParam();
    TempTree t;
    t.write("a.txt", "x");
    t.write("sub/b.doc", "x");
    FindFields f{FolderFor(t, c.folder), c.find, c.format};
    const CommandOutcome out = PrepareFind(f, Utf8());
    ASSERT_TRUE(std::holds_alternative<Refusal>(out));
    EXPECT_EQ(std::get<Refusal>(out).message, c.message);
    EXPECT_EQ(std::get<Refusal>(out).title, c.title);
    // Only a folder without a file to work on is "nothing to do"; every other refusal is a wrong input.
    EXPECT_EQ(std::get<Refusal>(out).nothingToDo, std::string(c.name) == "NoFiles");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindRefusals,
    ::testing::Values(
        RefusalCase{"FolderEmpty", "", "", "", "*.txt", "请选择需要查找的文件夹!", "提示..."},
        RefusalCase{"FolderOfSpaces", " ", "", "", "*.txt", "需要查找的文件夹无效!", "出错了..."},
        RefusalCase{"FormatEmpty", "@", "", "", "", "需要查找的文件格式不能为空! 格式如:*.txt", "出错了..."},
        RefusalCase{"FormatShort", "@", "", "", "*", "需要查找的文件格式必须大于3位字符! 格式如:*.txt", "出错了..."},
        RefusalCase{"FirstNotStar", "@", "", "", ".txt", "文件格式的第一个字符必须为\"*\"号! 格式如:*.txt",
                    "出错了..."},
        RefusalCase{"SecondNotDot", "@", "", "", "**txt", "文件格式的第二个字符必须为\".\"号! 格式如:*.txt",
                    "出错了..."},
        // Only sub-folders hold .doc files, and the sub-folder box is unticked.
        RefusalCase{"NoFiles", "@", "", "", "*.DOC", "文件夹无[*.doc]类型文件,操作失败!", "提示..."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Commands, RestoreRefusals)
{
    TempTree t;
    t.write("a.txt", "x");
    t.write("sub/a.txt.mvk", "x");
    auto refusal = [](const CommandOutcome &out) { return std::get<Refusal>(out); };
    EXPECT_EQ(refusal(PrepareRestore({""}, Utf8())).message, "请选择需要还原的文件夹!");
    EXPECT_EQ(refusal(PrepareRestore({""}, Utf8())).title, "提示...");
    EXPECT_EQ(refusal(PrepareRestore({"  "}, Utf8())).message, "需要还原的文件夹无效!");
    EXPECT_EQ(refusal(PrepareRestore({"  "}, Utf8())).title, "出错了...");
    const Refusal none = refusal(PrepareRestore({t.root()}, Utf8()));
    EXPECT_EQ(none.message, "文件夹无[*.mvk]类型文件,操作失败!");
    EXPECT_EQ(none.title, "提示...");
    EXPECT_TRUE(none.nothingToDo);
    EXPECT_FALSE(refusal(PrepareRestore({"  "}, Utf8())).nothingToDo);
    EXPECT_TRUE(std::holds_alternative<LaunchData>(PrepareRestore({t.root(), false, false, true}, Utf8())));
}

TEST(Commands, ReplaceLaunchData)
{
    TempTree t;
    t.write("a.txt", "x");
    t.write("b.TXT", "x");
    t.write("sub/c.txt", "x");
    std::string typed = t.root();
    typed.pop_back();
    ReplaceFields f{typed, "abc", "ABC", " *.TxT", true, true, true};
    const CommandOutcome out = PrepareReplace(f, Utf8());
    ASSERT_TRUE(std::holds_alternative<LaunchData>(out));
    const LaunchData &l = std::get<LaunchData>(out);
    EXPECT_EQ(l.folder, t.root());
    EXPECT_EQ(l.pattern, "*.txt");
    EXPECT_EQ(l.fileTotal, 3);
    EXPECT_EQ(l.caption, "Quandrel - 替换结果");
    EXPECT_EQ(l.titleLine, "文件: [ *.txt ]    替换字符:[ abc ] ==> [ ABC ]");
    const auto &in = std::get<ReplaceInputs>(l.inputs);
    EXPECT_EQ(in.folder, typed);  // raw texts: the job derives its own working values
    EXPECT_EQ(in.format, " *.TxT");
    EXPECT_EQ(in.find, "abc");
    EXPECT_EQ(in.replace, "ABC");
    EXPECT_TRUE(in.caseSensitive && in.backup && in.subFolders);
    EXPECT_TRUE(in.encodings.PerFile());
    EXPECT_TRUE(in.keepLineEnds) << "line breaks are kept unless the box is unticked";
    f.keepLineEnds = false;
    EXPECT_FALSE(std::get<ReplaceInputs>(std::get<LaunchData>(PrepareReplace(f, Utf8())).inputs).keepLineEnds);
}

TEST(Commands, FindAndRestoreLaunchData)
{
    TempTree t;
    t.write("a.c", "x");
    t.write("a.c.mvk", "x");
    const CommandOutcome find = PrepareFind({t.root(), "", "*.c"}, Utf8());
    ASSERT_TRUE(std::holds_alternative<LaunchData>(find));
    EXPECT_EQ(std::get<LaunchData>(find).caption, "Quandrel - 查找结果");
    EXPECT_EQ(std::get<LaunchData>(find).titleLine, "查找文件: [ *.c ]    包含字符:[  ]");
    EXPECT_EQ(std::get<LaunchData>(find).fileTotal, 1);
    // Find may search the backups; "*.*" counts them too.
    EXPECT_TRUE(std::holds_alternative<LaunchData>(PrepareFind({t.root(), "x", "*.mvk"}, Utf8())));
    EXPECT_EQ(std::get<LaunchData>(PrepareFind({t.root(), "x", "*.*"}, Utf8())).fileTotal, 2);

    const CommandOutcome restore = PrepareRestore({t.root(), true, true, false}, Utf8());
    ASSERT_TRUE(std::holds_alternative<LaunchData>(restore));
    EXPECT_EQ(std::get<LaunchData>(restore).caption, "Quandrel - 还原结果");
    EXPECT_EQ(std::get<LaunchData>(restore).titleLine, "还原文件: [ *.mvk ]");
    const auto &in = std::get<RestoreInputs>(std::get<LaunchData>(restore).inputs);
    EXPECT_TRUE(in.restore && in.deleteBackups && !in.subFolders);
}

TEST(Commands, TextsStayUtf8AndTheJobGetsTheEncodings)
{
    TempTree t;
    t.write("a.txt", "x");
    const CodePage gbk("GBK");
    const CommandOutcome out = PrepareReplace({t.root(), "中文", "英文", "*.txt"}, gbk, Encodings(CodePage("BIG5")));
    ASSERT_TRUE(std::holds_alternative<LaunchData>(out));
    const LaunchData &l = std::get<LaunchData>(out);
    EXPECT_EQ(l.titleLine, "文件: [ *.txt ]    替换字符:[ 中文 ] ==> [ 英文 ]");
    const auto &in = std::get<ReplaceInputs>(l.inputs);
    EXPECT_EQ(in.find, "中文");
    EXPECT_TRUE(in.encodings.PerFile());
    EXPECT_EQ(in.encodings.Legacy().Name(), "BIG5");
}

// Per file, UTF-8 can write any text, so only a forced code page refuses one.
TEST(Commands, TextNoEncodingInUseCanWriteIsRefused)
{
    TempTree t;
    t.write("a.txt", "x");
    const CodePage utf8("UTF-8");
    EXPECT_TRUE(std::holds_alternative<LaunchData>(
        PrepareReplace({t.root(), "中文", "😀", "*.txt"}, utf8, Encodings(CodePage("ISO-8859-1")))));
    const Encodings latin = Encodings::Forced(CodePage("ISO-8859-1"));
    const CommandOutcome out = PrepareReplace({t.root(), "中文", "x", "*.txt"}, utf8, latin);
    ASSERT_TRUE(std::holds_alternative<Refusal>(out));
    EXPECT_EQ(std::get<Refusal>(out).message, "需要查找的内容含有当前编码[ISO-8859-1]无法表示的字符!");
    EXPECT_EQ(std::get<Refusal>(out).title, "出错了...");
    // The table's own checks come first where they do not need the bytes.
    EXPECT_EQ(std::get<Refusal>(PrepareReplace({"", "中文", "x", "*.txt"}, utf8, latin)).message,
              "请选择需要替换的文件夹!");
    EXPECT_EQ(std::get<Refusal>(PrepareFind({t.root(), "中文", "*.txt"}, utf8, latin)).message,
              "需要查找的内容含有当前编码[ISO-8859-1]无法表示的字符!");
}

TEST(Commands, CountMatchingFiles)
{
    TempTree t;
    t.write("a.TXT", "");
    t.write("b.txt.mvk", "");
    t.write("c", "");
    t.write("sub/d.txt", "");
    t.write("sub/deeper/e.Txt", "");
    EXPECT_EQ(CountMatchingFiles(t.root(), false, ".txt"), 1);
    EXPECT_EQ(CountMatchingFiles(t.root(), true, ".TXT"), 3);
    EXPECT_EQ(CountMatchingFiles(t.root(), false, ".*"), 3);
    EXPECT_EQ(CountMatchingFiles(t.root(), true, ".mvk"), 1);
    EXPECT_EQ(CountMatchingFiles(t.path("missing"), true, ".*"), 1);  // the failure row of the folder
    // Skipped backups: every backup, by its last extension in any letter case, and nothing else.
    t.write("sub/f.MVK", "");
    EXPECT_EQ(CountMatchingFiles(t.root(), true, ".*", Backups::Counted), 6);
    EXPECT_EQ(CountMatchingFiles(t.root(), true, ".*", Backups::Skipped), 4);
    EXPECT_EQ(CountMatchingFiles(t.root(), true, ".txt", Backups::Skipped), 3);
}

// The gauge's maximum is what the walk steps, so a finished Replace shows 100%: "*.*" takes
// every file but the backups (the walk never rewrites one), while Find's "*.*" takes them too.
TEST(Commands, StarDotStarCountsWhatEachWalkTakes)
{
    TempTree t;
    t.write("a.txt", "x");
    t.write("a.txt.mvk", "x");
    t.write("noext", "x");
    t.write("B.MVK", "x");
    t.write("sub/c.log", "x");
    t.write("sub/c.log.mvk", "x");
    t.write("sub/.quandrel-tmp-a1B2c3", "x");  // a save killed half-way: never counted
    ASSERT_EQ(::symlink(t.path("a.txt").c_str(), t.path("link.txt").c_str()), 0);

    const CommandOutcome replace = PrepareReplace({t.root(), "x", "y", "*.*", false, false, true}, Utf8());
    ASSERT_TRUE(std::holds_alternative<LaunchData>(replace));
    const LaunchData &r = std::get<LaunchData>(replace);
    EXPECT_EQ(r.fileTotal, 3);
    Recorder replaced;
    RunJob(r.inputs, replaced);
    EXPECT_EQ(replaced.steps, r.fileTotal);

    const CommandOutcome find = PrepareFind({t.root(), "x", "*.*", false, true}, Utf8());
    ASSERT_TRUE(std::holds_alternative<LaunchData>(find));
    const LaunchData &f = std::get<LaunchData>(find);
    EXPECT_EQ(f.fileTotal, 6);
    Recorder found;
    RunJob(f.inputs, found);
    EXPECT_EQ(found.steps, f.fileTotal);
}

// A folder of nothing but backups has nothing to replace.
TEST(Commands, ReplaceStarDotStarOverOnlyBackupsFindsNoFiles)
{
    TempTree t;
    t.write("a.txt.mvk", "x");
    const CommandOutcome out = PrepareReplace({t.root(), "x", "y", "*.*"}, Utf8());
    ASSERT_TRUE(std::holds_alternative<Refusal>(out));
    EXPECT_EQ(std::get<Refusal>(out).message, "文件夹无[*.*]类型文件,操作失败!");
}

// From the command through the count's listing to the job: the count reads the format one way
// and each walk another ("#" and "?" dropped, and "*" too by the Replace walk), and the job takes
// the files its own walk names even though it walks the count's listing.
struct FormatCase {
    bool replace;
    const char *format;
    int counted;
    std::vector<std::string> rows;  // file names, sorted
};

class FormatThroughListing : public ::testing::TestWithParam<FormatCase> { };

TEST_P(FormatThroughListing, JobTakesWhatItsWalkNames)
{
    const FormatCase c = GetParam();
    TempTree t;
    for (const char *name : {"a.txt", "b.t#xt", "c.tt", "d.t*t", "sub/e.TXT", "f.txt.mvk", "h.t?xt"})
        t.write(name, "foo");
    t.write("g.log", "bar");

    const CommandOutcome out = c.replace ? PrepareReplace({t.root(), "foo", "baz", c.format, true, false, true}, Utf8())
                                         : PrepareFind({t.root(), "foo", c.format, true, true}, Utf8());
    ASSERT_TRUE(std::holds_alternative<LaunchData>(out)) << std::get<Refusal>(out).message;
    const LaunchData &launch = std::get<LaunchData>(out);
    EXPECT_EQ(launch.fileTotal, c.counted);
    Recorder rec;
    RunJob(launch.inputs, rec);
    std::vector<std::string> names;
    for (const ResultRow &row : rec.rows) {
        EXPECT_TRUE(row.success) << row.truePath << ": " << row.remark;
        names.emplace_back(SplitPath(row.truePath, fs::kPathStyle, CharRule::SingleByte).name);
        if (c.replace) {
            EXPECT_EQ(TempTree::ReadFile(row.truePath).substr(0, 3), "baz") << row.truePath;
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatThroughListing,
    ::testing::Values(FormatCase{true, "*.t#xt", 1, {"a.txt", "e.TXT"}},
                      FormatCase{true, "*.t?xt", 1, {"a.txt", "e.TXT"}}, FormatCase{true, "*.t*t", 1, {"c.tt"}},
                      FormatCase{true, "* .TXT", 2, {"a.txt", "e.TXT"}},
                      FormatCase{true, "*.*", 7, {"a.txt", "b.t#xt", "c.tt", "d.t*t", "e.TXT", "h.t?xt"}},
                      FormatCase{false, "*.t#xt", 1, {"a.txt", "e.TXT"}}, FormatCase{false, "*.t*t", 1, {"d.t*t"}},
                      FormatCase{false, "*.MVK", 1, {"f.txt.mvk"}},
                      FormatCase{
                          false, "*.*", 8, {"a.txt", "b.t#xt", "c.tt", "d.t*t", "e.TXT", "f.txt.mvk", "h.t?xt"}}));

}  // namespace
}  // namespace quandrel::test

namespace quandrel::test {
namespace {

// A Replace or Restore claims its tree from its start command to the end of its job: a second
// writing job on the same files is refused while it runs, a Find is not, and the tree is free
// again once the job has completed, even while its launch data is still held.
TEST(Commands, WritingJobsClaimTheirTreeUntilTheyEnd)
{
    TempTree t, state;
    t.write("a.txt", "word");
    t.write("a.txt.mvk", "old");
    ReplaceFields replace{t.root(), "word", "new", "*.txt"};
    replace.claims = state.path("claims");
    RestoreFields restore{t.root(), true};
    restore.claims = replace.claims;
    const CommandOutcome first = PrepareReplace(replace, Utf8());
    ASSERT_TRUE(std::holds_alternative<LaunchData>(first));

    for (const CommandOutcome &second : {PrepareReplace(replace, Utf8()), PrepareRestore(restore, Utf8())}) {
        ASSERT_TRUE(std::holds_alternative<Refusal>(second));
        EXPECT_EQ(std::get<Refusal>(second).message, "另一个任务正在处理该文件夹,请稍后再试.");
        EXPECT_FALSE(std::get<Refusal>(second).nothingToDo);
    }
    EXPECT_TRUE(std::holds_alternative<LaunchData>(PrepareFind(FindFields{t.root(), "word", "*.txt"}, Utf8())));

    Recorder rec;
    RunJob(std::get<LaunchData>(first).inputs, rec);
    EXPECT_EQ(t.read("a.txt"), "new");
    EXPECT_TRUE(std::holds_alternative<LaunchData>(PrepareRestore(restore, Utf8())));
}

// Runs see each other whatever their state folder (two users, two XDG_STATE_HOME values); where
// no claim can be had, a run is refused saying so, and goes on only when told to.
TEST(Commands, ClaimsHoldAcrossStateFoldersAndNoneIsNeverSilent)
{
    TempTree t, state;
    t.write("a.txt", "word");
    t.write("b.txt.mvk", "a backup, for the Restore");
    ReplaceFields replace{t.root(), "word", "new", "*.txt"};
    replace.claims = state.path("one/claims");
    const CommandOutcome first = PrepareReplace(replace, Utf8());
    ASSERT_TRUE(std::holds_alternative<LaunchData>(first));
    ReplaceFields other = replace;
    other.claims = state.path("two/claims");
    const CommandOutcome second = PrepareReplace(other, Utf8());
    ASSERT_TRUE(std::holds_alternative<Refusal>(second));
    EXPECT_EQ(std::get<Refusal>(second).message, "另一个任务正在处理该文件夹,请稍后再试.");
    other.noClaim = true;
    EXPECT_TRUE(std::holds_alternative<Refusal>(PrepareReplace(other, Utf8())))
        << "a folder another job holds is refused even without a claim asked for";
    Recorder rec;
    RunJob(std::get<LaunchData>(first).inputs, rec);

    // A state folder where no claim can be kept (a file in its place: refused to root too).
    state.write("file", "not a folder");
    for (const bool noClaim : {false, true}) {
        ReplaceFields blocked{t.root(), "new", "newer", "*.txt"};
        blocked.claims = state.path("file/claims");
        blocked.noClaim = noClaim;
        RestoreFields restore{t.root(), true};
        restore.claims = blocked.claims;
        restore.noClaim = noClaim;
        for (const CommandOutcome &out : {PrepareReplace(blocked, Utf8()), PrepareRestore(restore, Utf8())}) {
            if (noClaim) {
                EXPECT_FALSE(std::holds_alternative<Refusal>(out)) << std::get<Refusal>(out).message;
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<Refusal>(out));
            EXPECT_NE(std::get<Refusal>(out).message.find("无法为该文件夹加锁"), std::string::npos)
                << std::get<Refusal>(out).message;
            EXPECT_TRUE(std::get<Refusal>(out).noClaimPossible);
        }
    }
}

}  // namespace
}  // namespace quandrel::test
