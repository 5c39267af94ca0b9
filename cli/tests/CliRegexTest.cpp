// quandrel-cli --regex: find and replace with a regular expression, its preview, --only, and the
// refusal of a pattern that does not compile.
#include <filesystem>

#include "cli/tests/CliSupport.h"
#include "platform/CodePage.h"

namespace quandrel::test {
namespace {

TEST(CliRegex, BadPatternExitsTwoWithTheMessage)
{
    TempTree t;
    t.write("a.txt", "abc\n");
    for (const char *command : {"find", "replace"}) {
        std::vector<std::string> args{command, "--folder", t.root(), "--regex", "--find", "a(b"};
        if (std::string(command) == "replace")
            args.insert(args.end(), {"--replace", "x"});
        const Outcome r = RunCli(args);
        EXPECT_EQ(r.code, 2) << command;
        EXPECT_NE(r.err.find("查找的正则表达式有误: missing closing parenthesis (位置 3) (--find)"), std::string::npos)
            << r.err;
    }
    // The library's words stay whole, whatever they hold; \C is refused as any bad pattern is.
    for (const char *pattern : {"(?<n>a)(?<n>b)", "a\\C"}) {
        const Outcome r = RunCli({"find", "--folder", t.root(), "--regex", "--find", pattern});
        EXPECT_EQ(r.code, 2) << pattern;
        EXPECT_NE(r.err.find("quandrel-cli: 查找的正则表达式有误: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(") (--find)\n"), std::string::npos) << r.err;
    }
    EXPECT_EQ(t.read("a.txt"), "abc\n");
}

TEST(CliRegex, FindListsTheMatchingFiles)
{
    TempTree t;
    t.write("a.c", "spin_lock_irqsave(&l, f);\n");
    t.write("b.c", "spin_lock_irq(&l);\n");
    t.write("c.c", "SPIN_LOCK_IRQRESTORE\n");
    const Outcome r =
        RunCli({"find", "--folder", t.root(), "--regex", "--case", "--find", "spin_lock_irq(save|restore)"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\ta.c\t"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // Without --case, letters match in either case.
    const Outcome caseless = RunCli({"find", "--folder", t.root(), "--regex", "--find", "spin_lock_irq(save|restore)"});
    EXPECT_EQ(std::count(caseless.out.begin(), caseless.out.end(), '\n'), 2) << caseless.out;
}

// The preview's diff, applied with patch, gives exactly the Replace's tree; --only limits both.
TEST(CliRegex, PreviewAndOnlyGiveTheReplacesOwnResult)
{
    TempTree t;
    for (const char *top : {"previewed", "replaced"}) {
        t.write(std::string(top) + "/a.txt", "foo_irqsave(x);\nbar_irqsave(y)\n");
        t.write(std::string(top) + "/b.txt", "baz_irqsave(z);\n");
        t.write(std::string(top) + "/gbk.txt", "\xD6\xD0 qux_irqsave(1)\n");
    }
    t.write("list", "a.txt\ngbk.txt\n");
    std::vector<std::string> args{"replace",       "--folder", t.path("previewed"),  "--regex",
                                  "--case",        "--find",   R"((\w+)_irqsave\()", "--replace",
                                  "${1}_irqsafe(", "--only",   t.path("list"),       "--preview"};
    const Outcome preview = RunCli(args);
    EXPECT_EQ(preview.code, 0) << preview.err;
    ASSERT_TRUE(ApplyPatch(t.path("previewed"), preview.out));
    args[2] = t.path("replaced");
    args.pop_back();
    const Outcome replace = RunCli(args);
    EXPECT_EQ(replace.code, 0) << replace.err;
    EXPECT_EQ(t.read("replaced/a.txt"), "foo_irqsafe(x);\nbar_irqsafe(y)\n");
    EXPECT_EQ(t.read("replaced/b.txt"), "baz_irqsave(z);\n");  // not listed
    EXPECT_EQ(t.read("replaced/gbk.txt"), "\xD6\xD0 qux_irqsafe(1)\n");
    for (const char *name : {"a.txt", "b.txt", "gbk.txt"})
        EXPECT_EQ(t.read(std::string("previewed/") + name), t.read(std::string("replaced/") + name)) << name;
}

TEST(CliRegex, HelpStatesTheSemantics)
{
    const Outcome r = RunCli({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char *text :
         {"--regex", "$1..$99", "${name}", "start and end of every line", "Unicode", "正则表达式有误"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// Files in a code page where ASCII is not its own bytes (EBCDIC, UTF-7) are matched on their
// decoded text, and their lines end where the decoded text's lines end (also for a literal
// search in EBCDIC).
TEST(CliRegex, CodePagesWithoutAsciiBytesAreMatchedDecoded)
{
    for (const char *page : {"IBM037", "UTF-7"}) {
        TempTree t;
        t.write("f.txt", *CodePage(page).Encode("hello world~\nsecond line\nthird world~\n"));
        for (const std::vector<std::string> &how :
             {std::vector<std::string>{"--regex", "--find", "wor.d~"}, {"--regex", "--find", "world~$"},
              {"--find", "world~"}}) {
            if (how.size() == 2 && std::string(page) == "UTF-7")
                continue;  // a literal text has no one byte form in UTF-7
            std::vector<std::string> args{"find", "--folder", t.root(), "--encoding", page, "--lines"};
            args.insert(args.end(), how.begin(), how.end());
            const Outcome r = RunCli(args);
            EXPECT_EQ(r.code, 0) << page << " " << how.back() << "\n" << r.err;
            const std::string path = t.path("f.txt");
            EXPECT_EQ(r.out, path + ":1:hello world~\n" + path + ":3:third world~\n") << page << " " << how.back();
        }
    }
}

}  // namespace
}  // namespace quandrel::test
