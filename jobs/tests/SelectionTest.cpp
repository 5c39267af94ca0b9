// Which files a job takes: format lists, exclusions, version-control folders and hidden names,
// through the start command and the job, on one real tree.
#include <algorithm>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jobs/Commands.h"
#include "platform/CodePage.h"

namespace quandrel::test {
namespace {

// Builds one UTF-8 code page on first call and shares it across every test as a function-local
// static.
const CodePage &Names()
{
    static const CodePage page("UTF-8");
    return page;
}

class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every file holds "master\n". The tree mixes letter cases, hidden names, version-control
        // folders, folders named build and Build beside a file named `src/build`, and non-ASCII
        // names.
        for (const char *name : {"a.txt",
                                 "b.TXT",
                                 "c.t1t",
                                 "Makefile",
                                 "x.mk",
                                 "main.c",
                                 "main_test.c",
                                 "util.h",
                                 "notes.md",
                                 ".hidden.txt",
                                 ".cfg/in.txt",
                                 "build/out.txt",
                                 "node_modules/m.js",
                                 "src/build",
                                 "src/deep/d.c",
                                 "src/deep/Build/b.c",
                                 ".git/HEAD",
                                 ".git/hooks/h.txt",
                                 ".hg/x.txt",
                                 "CVS/Entries",
                                 "文档.txt",
                                 "k.c.txt"})
            tree.write(name, "master\n");
        tree.write("\xce\xc4.txt", "master\n");  // a GBK name
    }

    // The files a Find with an empty text lists (each file of the format), relative, sorted;
    // or the refusal's message.
    std::variant<std::string, std::set<std::string>> Listed(FindFields fields)
    {
        // The folder, subfolder and thread settings are forced, so every case walks the whole tree
        // on one worker.
        fields.folder = tree.root();
        fields.subFolders = true;
        fields.threads = 1;
        const CommandOutcome outcome = PrepareFind(fields, Names());
        if (const auto *refusal = std::get_if<Refusal>(&outcome))
            return refusal->message;
        const LaunchData &launch = std::get<LaunchData>(outcome);
        Recorder rec;
        RunJob(launch.inputs, rec);
        std::set<std::string> files;
        // Paths become relative by cutting off the root prefix, which assumes every row path
        // starts with `tree.root()`.
        for (const std::string &path : rec.rowPaths())
            files.insert(path.substr(tree.root().size()));
        // The count of files from the start command must equal the number of rows the job
        // produced.
        EXPECT_EQ(launch.fileTotal, static_cast<int>(rec.rows.size())) << "the count counts what the walk takes";
        return files;
    }

    TempTree tree;
};

FindFields Fields(const std::string &format, const std::string &exclude = {})
{
    FindFields f;
    f.format = format;
    f.select.exclude = exclude;
    return f;
}

using Set = std::set<std::string>;
// These are all files ending in .txt in any letter case, hidden ones included. The `.git` and
// `.hg` files are absent because version-control folders are skipped by default.
const Set kAllTxt = {"a.txt",         "b.TXT",    ".hidden.txt", ".cfg/in.txt",
                     "build/out.txt", "文档.txt", "k.c.txt",     "\xce\xc4.txt"};

TEST_F(SelectionTest, FormatListsAndExclusionsPickFilesAsTyped)
{
    struct Case {
        FindFields fields;
        Set expected;
    };
    // The exclude drops every .txt file; with `includeVcs`, only `HEAD` and `Entries` inside the
    // VCS folders remain.
    FindFields vcs = Fields("HEAD; Entries; *.txt", "*.txt");
    vcs.select.includeVcs = true;
    FindFields hidden = Fields("*.txt");
    // `noHidden` drops a hidden file and every file under a hidden folder such as `.cfg`.
    hidden.select.noHidden = true;
    Set notHidden = kAllTxt;
    notHidden.erase(".hidden.txt");
    notHidden.erase(".cfg/in.txt");
    const Set everyC = {"main.c", "main_test.c", "src/deep/d.c", "src/deep/Build/b.c"};
    // A trailing ";" or "," makes even a single pattern a list. `*.t?t;` matches `c.t1t` and every
    // .txt, while `*.t?t` alone is refused in the next test.
    const std::vector<Case> cases = {
        {Fields("*.txt"), kAllTxt},  // one pattern: its extension, any letter case
        {Fields("*.t?t;"),
         [] {
             Set s = kAllTxt;
             s.insert("c.t1t");
             return s;
         }()},
        {Fields("*.c; *.h"),
         [&] {
             Set s = everyC;
             s.insert("util.h");
             return s;
         }()},
        {Fields("*.c;!*_test.c"), {"main.c", "src/deep/d.c", "src/deep/Build/b.c"}},
        {Fields("Makefile,*.mk"), {"Makefile", "x.mk"}},
        {Fields("[a-c].*;"), {"a.txt", "b.TXT", "c.t1t", "src/deep/Build/b.c"}},
        {Fields("[[:punct:]]*,"), {".hidden.txt"}},
        {Fields("文*;"), {"文档.txt", "\xce\xc4.txt"}},  // names decoded: UTF-8 and GBK bytes alike
        {Fields("*.txt", "build/; node_modules/; .cfg"),
         {"a.txt", "b.TXT", ".hidden.txt", "文档.txt", "k.c.txt", "\xce\xc4.txt"}},
        {Fields("*.c;build", "BUILD/"), {"main.c", "main_test.c", "src/deep/d.c", "src/build"}},  // folders only
        {Fields("*.txt", "*.txt; !a.txt,!文档.txt"), {"a.txt", "文档.txt"}},
        {vcs, {".git/HEAD", "CVS/Entries"}},
        {hidden, notHidden},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("format [" + c.fields.format + "] exclude [" + c.fields.select.exclude + "]");
        const auto listed = Listed(c.fields);
        // On a refusal, its message is printed to explain the failure.
        ASSERT_TRUE(std::holds_alternative<Set>(listed)) << std::get<std::string>(listed);
        EXPECT_EQ(std::get<Set>(listed), c.expected);
    }
}

TEST_F(SelectionTest, MalformedListsNameThePatternAtFault)
{
    // Each refusal names the faulty pattern in brackets. The last three cases match no file at
    // all; an exclude of "*" removes every file.
    const std::vector<std::pair<FindFields, std::string>> cases = {
        {Fields("*.c;;*.h"), "文件格式列表[*.c;;*.h]中有空的格式"},
        {Fields("*.[ch;*.x"), "文件格式[*.[ch]有误: \"[\"没有对应的\"]\""},
        {Fields("*.c; ! "), "文件格式[!]有误: 缺少名称"},
        {Fields("src/;*.c"), "文件格式[src/]有误: 文件格式不能指定文件夹"},
        {Fields("*.[[:nope:]];"), "文件格式[*.[[:nope:]]]有误: 未知的字符类[[:nope:]]"},
        {Fields("*.c", "a/b"), "排除的格式[a/b]有误: 只能是名称,不能含有\"/\""},
        {Fields("*.t?t"), "文件夹无[*.t?t]类型文件,操作失败!"},            // one pattern keeps its meaning
        {Fields("*.zz; *.yy"), "文件夹无[*.zz; *.yy]类型文件,操作失败!"},  // shown as typed
        {Fields("*.c", "*"), "文件夹无[*.c]类型文件,操作失败!"},
    };
    for (const auto &[fields, message] : cases) {
        SCOPED_TRACE(fields.format);
        const auto listed = Listed(fields);
        ASSERT_TRUE(std::holds_alternative<std::string>(listed));
        EXPECT_EQ(std::get<std::string>(listed), message);
    }
    // Replace refuses a format list containing the backup extension, here typed in capitals as
    // `*.MVK`.
    ReplaceFields r;
    r.folder = tree.root();
    r.find = "a";
    r.replace = "b";
    r.format = "*.txt;*.MVK";
    const CommandOutcome outcome = PrepareReplace(r, Names());
    ASSERT_TRUE(std::holds_alternative<Refusal>(outcome));
    EXPECT_EQ(std::get<Refusal>(outcome).message, "文件格式不能为\"Quandrel\"的备份文件格式[.mvk]!");
}

TEST_F(SelectionTest, ReplaceLeavesVersionControlFoldersAloneUnlessAsked)
{
    // The first round replaces master with main outside the VCS folders only. The VCS files are
    // then set to "main", so the second round, with `includeVcs`, must change every file to
    // "trunk".
    for (const bool include : {false, true}) {
        ReplaceFields r;
        r.folder = tree.root();
        r.find = include ? "main" : "master";
        r.replace = include ? "trunk" : "main";
        r.format = "*.*";
        r.subFolders = true;
        r.threads = 1;
        r.select.includeVcs = include;
        const CommandOutcome outcome = PrepareReplace(r, Names());
        ASSERT_TRUE(std::holds_alternative<LaunchData>(outcome));
        Recorder rec;
        RunJob(std::get<LaunchData>(outcome).inputs, rec);
        EXPECT_EQ(tree.read("a.txt"), include ? "trunk\n" : "main\n");
        EXPECT_EQ(tree.read(".git/HEAD"), include ? "trunk\n" : "master\n");
        EXPECT_EQ(tree.read(".hg/x.txt"), include ? "trunk\n" : "master\n");
        if (!include)  // everything else is "main" now: the next round replaces that
            for (const char *name : {".git/HEAD", ".git/hooks/h.txt", ".hg/x.txt", "CVS/Entries"})
                tree.write(name, "main\n");
    }
}

}  // namespace
}  // namespace quandrel::test
