// find piped into --only: the names find prints are the names --only takes back, for a relative
// or an absolute folder, whichever of its outputs they come from; --only reads a FIFO, /dev/fd/N
// and standard input as it reads a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "cli/tests/CliSupport.h"

namespace quandrel::test {
namespace {

// The paths of find's rows: the last column, or JSON's "path", or PATH of --lines.
std::vector<std::string> Paths(const std::string &out, const std::string &how)
{
    std::vector<std::string> paths;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (how == "--json") {
            const std::size_t at = line.find("\"path\":\"") + 8;
            paths.push_back(line.substr(at, line.find('"', at) - at));
        } else if (how == "--lines") {
            paths.push_back(line.substr(0, line.find(':')));
        } else {
            paths.push_back(line.substr(line.rfind('\t') + 1));
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Runs with the current directory at dir: relative folders and names are read from there.
Outcome RunCliIn(const std::string &dir, std::vector<std::string> args)
{
    const std::string here = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
    Outcome r = RunCli(std::move(args));
    std::filesystem::current_path(here);
    return r;
}

struct Folder {
    const char *name;
    std::string (*folder)(const TempTree &);
};

class FindThenOnly : public ::testing::TestWithParam<Folder> { };

TEST_P(FindThenOnly, ListsTheSameFiles)
{
    TempTree t;
    for (const char *name : {"src/a.txt", "src/sub/b.txt", "src/sub/deeper/c.txt", "src/d.txt"})
        t.write(name, "word\n");
    t.write("src/none.txt", "other\n");
    t.write("src/src/a.txt", "word\n");  // where a name taken twice relative to the folder would lead
    const std::string folder = GetParam().folder(t);
    for (const std::string how : {"", "--json", "--lines"}) {
        std::vector<std::string> find{"find", "--folder", folder, "--subfolders", "--find", "word"};
        if (!how.empty())
            find.push_back(how);
        const Outcome found = RunCliIn(t.root(), find);
        ASSERT_EQ(found.code, 0) << found.err;
        const std::vector<std::string> names = Paths(found.out, how);
        ASSERT_EQ(names.size(), 5u) << found.out;
        std::string list;
        for (const std::string &name : names)
            list += name + '\0';
        t.write("list", list);
        find.insert(find.end(), {"--only", t.path("list"), "--null"});
        const Outcome again = RunCliIn(t.root(), find);
        EXPECT_EQ(again.code, 0) << how << "\n" << again.err << again.out;
        EXPECT_EQ(Paths(again.out, how), names) << how;
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, FindThenOnly,
                         ::testing::Values(Folder{"Relative", [](const TempTree &) { return std::string("src"); }},
                                           Folder{"RelativeWithDots",
                                                  [](const TempTree &) { return std::string("./src/"); }},
                                           Folder{"Absolute", [](const TempTree &t) { return t.path("src"); }}),
                         [](const auto &info) { return std::string(info.param.name); });

// The list from a FIFO, an inherited pipe (/dev/fd/N) and standard input: read to its end.
TEST(Only, ReadsPipesAsFiles)
{
    TempTree t;
    t.write("a.txt", "word\n");
    t.write("b.txt", "word\n");
    const std::string list = "a.txt\n";
    const std::vector<std::string> base{"find", "--folder", t.root(), "--find", "word", "--only"};
    const auto check = [&](const Outcome &r, const char *how) {
        EXPECT_EQ(r.code, 0) << how << " " << r.err;
        EXPECT_NE(r.out.find("\ta.txt\t"), std::string::npos) << how << " " << r.out;
        EXPECT_EQ(r.out.find("b.txt"), std::string::npos) << how << " " << r.out;
    };

    const std::string fifo = t.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for the reader
        const bool ok = fd >= 0 && ::write(fd, list.data(), list.size()) == static_cast<ssize_t>(list.size());
        ::_exit(ok ? 0 : 1);
    }
    std::vector<std::string> args = base;
    args.push_back(fifo);
    check(RunCli(args), "fifo");
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
    ::close(fds[1]);
    args = base;
    args.push_back("/dev/fd/" + std::to_string(fds[0]));
    check(RunCli(args), "/dev/fd");
    ::close(fds[0]);

    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
    ::close(fds[1]);
    const int saved = ::dup(0);
    ::dup2(fds[0], 0);
    args = base;
    args.push_back("-");
    check(RunCli(args), "-");
    ::dup2(saved, 0);
    ::close(saved);
    ::close(fds[0]);
}

}  // namespace
}  // namespace quandrel::test
