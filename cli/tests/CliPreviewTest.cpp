// replace --preview: nothing is written, and its diff, applied with `patch -p1` in the folder,
// gives byte for byte the tree that the Replace itself gives, in either line-break mode.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "cli/tests/CliSupport.h"
#include "jobs/tests/TestSupport.h"

namespace quandrel::test {
namespace {

struct Outcome {
    int code = -1;
    std::string out, err;
};

// quandrel-cli with args, its standard output captured; in the C.UTF-8 locale, with settings
// and state of its own.
Outcome RunCli(std::vector<std::string> args)
{
    TempTree scratch;
    const std::string outPath = scratch.path("stdout"), errPath = scratch.path("stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ExecCli(std::move(args), scratch.root(), scratch.root());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch.read("stdout"), scratch.read("stderr")};
}

// Every regular file below root, by its path relative to it, with its bytes.
std::map<std::string, std::string> Files(const std::string &root)
{
    std::map<std::string, std::string> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), root).string()] = TempTree::ReadFile(e.path().string());
    return files;
}

void Fill(const TempTree &t, const std::string &top)
{
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += i == 3 || i == 30 ? "A line with a match\n" : "plain text " + std::to_string(i) + "\n";
    t.write(top + "/u8.txt", "alpha\n中文 Beta banana\nno mAtch here\n");
    t.write(top + "/crlf.txt", "A line\r\nnone\r\nlast a");  // no final line break
    // GBK: 你好 a, then a character whose second byte is "a" (81 61), which is no match.
    t.write(top + "/gbk.txt", "\xc4\xe3\xba\xc3 a\n\x81\x61 only\n");
    t.write(top + "/sub/many.txt", many);
    t.write(top + "/sub/none.txt", "nothing here\n");
}

class Preview : public ::testing::TestWithParam<bool> { };

TEST_P(Preview, PatchGivesExactlyWhatTheReplaceGives)
{
    const bool crlf = GetParam();
    TempTree t;
    Fill(t, "previewed");
    Fill(t, "replaced");
    const std::map<std::string, std::string> before = Files(t.path("previewed"));
    std::vector<std::string> args{"replace", "--folder", "", "--subfolders", "--find", "a", "--replace", "[中]"};
    if (crlf)
        args.push_back("--crlf");

    args[2] = t.path("previewed");
    args.push_back("--preview");
    const Outcome preview = RunCli(args);
    EXPECT_EQ(preview.code, 0) << preview.err;
    EXPECT_EQ(Files(t.path("previewed")), before) << "a preview wrote";
    EXPECT_NE(preview.out.find("--- a/sub/many.txt\n+++ b/sub/many.txt\n"), std::string::npos) << preview.out;
    EXPECT_EQ(preview.out.find("none.txt"), std::string::npos) << preview.out;
    t.write("change.diff", preview.out);
    ASSERT_EQ(std::system(("cd '" + t.path("previewed") + "' && patch -s -p1 < ../change.diff").c_str()), 0);

    args[2] = t.path("replaced");
    args.pop_back();
    const Outcome replace = RunCli(args);
    EXPECT_EQ(replace.code, 0) << replace.err;
    const auto replaced = Files(t.path("replaced"));
    EXPECT_NE(replaced, before);
    EXPECT_EQ(Files(t.path("previewed")), replaced);
    // In the GBK file the replacement is GBK too, and the "a" inside 81 61 is no match.
    EXPECT_EQ(replaced.at("gbk.txt").substr(4),
              crlf ? " [\xd6\xd0]\r\n\x81\x61 only\r\n" : " [\xd6\xd0]\n\x81\x61 only\n");
}

INSTANTIATE_TEST_SUITE_P(KeptAndCrLf, Preview, ::testing::Bool());

// The rows of a preview, as JSON: each file that would change is pending; a file the Replace
// would refuse is failed all the same, and nothing is written.
TEST(Preview, JsonRowsArePendingAndRefusalsStayRefusals)
{
    TempTree t;
    t.write("a.txt", "word\n");
    t.write("linked.txt", "word\n");
    ASSERT_EQ(::link(t.path("linked.txt").c_str(), t.path("other-name").c_str()), 0);
    const Outcome r =
        RunCli({"replace", "--folder", t.root(), "--find", "word", "--replace", "X", "--preview", "--json"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.out.find("\"status\":\"待替换\",\"success\":true,\"name\":\"a.txt\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"status\":\"失败\",\"success\":false,\"name\":\"linked.txt\""), std::string::npos) << r.out;
    EXPECT_EQ(t.read("a.txt"), "word\n");
    EXPECT_EQ(t.read("linked.txt"), "word\n");
}

}  // namespace
}  // namespace quandrel::test

namespace quandrel::test {
namespace {

// Standard input for RunCli's child: written to a file that the child reads.
Outcome RunCliWithInput(std::vector<std::string> args, const std::string &input)
{
    TempTree in;
    const std::string path = in.write("stdin", input);
    const int saved = ::dup(0);
    ::dup2(::open(path.c_str(), O_RDONLY), 0);
    Outcome r = RunCli(std::move(args));
    ::dup2(saved, 0);
    ::close(saved);
    return r;
}

// --only takes exactly the files listed, in the order given, and nothing else: one outside the
// folder, not of the format, named twice or missing gets a failed row; the rest are replaced.
TEST(Only, TakesTheListedFilesAndNothingElse)
{
    TempTree t, outside;
    for (const char *name : {"a.txt", "b.txt", "sub/c.txt", "sub/d.txt", "e.log"})
        t.write(name, "word\n");
    outside.write("o.txt", "word\n");
    const std::string list = "sub/c.txt\n" + t.path("a.txt") + "\n" + "../" +
                             std::filesystem::path(outside.root()).parent_path().filename().string() + "/o.txt\n" +
                             outside.path("o.txt") + "\ne.log\nmissing.txt\nsub/../a.txt\n\n";
    for (const bool null : {false, true}) {
        std::string input = list;
        if (null)
            std::replace(input.begin(), input.end(), '\n', '\0');
        t.write("list", input);
        std::vector<std::string> args{
            "replace", "--folder", t.root(), "--find", "word", "--replace", "X", "--only", null ? "-" : t.path("list")};
        if (null)
            args.push_back("--null");
        const Outcome r = null ? RunCliWithInput(args, input) : RunCli(args);
        EXPECT_EQ(r.code, 1) << r.err;  // failed rows
        EXPECT_NE(r.err.find("7 files matched (7 counted), 7 rows, 5 failures"), std::string::npos) << r.err;
        for (const char *refused :
             {"文件不在所选文件夹内,未处理.", "文件不是所选格式的文件,未处理.", "文件重复列出,未再处理."})
            EXPECT_NE(r.out.find(refused), std::string::npos) << refused << "\n" << r.out;
        EXPECT_NE(r.out.find("Cannot open file \"" + t.path("missing.txt") + "\""), std::string::npos) << r.out;
        EXPECT_EQ(t.read("a.txt"), "X\n");
        EXPECT_EQ(t.read("sub/c.txt"), "X\n");
        EXPECT_EQ(t.read("b.txt"), "word\n");  // not listed
        EXPECT_EQ(t.read("sub/d.txt"), "word\n");
        EXPECT_EQ(t.read("e.log"), "word\n");
        EXPECT_EQ(outside.read("o.txt"), "word\n");
        t.write("a.txt", "word\n");
        t.write("sub/c.txt", "word\n");
    }
}

}  // namespace
}  // namespace quandrel::test
