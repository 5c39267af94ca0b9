// The settings-file reader and writer, through real files in a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "TempTree.h"
#include "platform/Ini.h"

namespace quandrel {
namespace {

namespace stdfs = std::filesystem;

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Sets an environment variable for one scope and puts the former value back.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : m_name(name)
    {
        if (const char *old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char *m_name;
    std::optional<std::string> m_old;
};

// Runs check in a child process as the unprivileged user "nobody" (CI runs as root, for whom
// permission bits do not hold). Returns nullopt when the switch is not possible.
std::optional<bool> RunAsNobody(const std::function<bool()> &check)
{
    if (::geteuid() != 0)
        return std::nullopt;
    pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return false;
    if (WEXITSTATUS(status) == 2)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

TEST(SettingsFilePath, FollowsXdgConfigHomeElseHomeConfig)
{
    struct Case {
        const char *xdg;
        const char *home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg/Morvane.ini"},
        {"/x/cfg/", "/home/u", "/x/cfg/Morvane.ini"},
        {nullptr, "/home/u", "/home/u/.config/Morvane.ini"},
        {"", "/home/u", "/home/u/.config/Morvane.ini"},          // empty counts as unset
        {"rel/cfg", "/home/u/", "/home/u/.config/Morvane.ini"},  // a relative one is not valid
    };
    for (const Case &c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(SettingsFilePath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(IniWrite, CreatesFolderAndKeepsOrderOfFirstWritingWithCrLf)
{
    test::TempTree dir;
    const std::string path = dir.path("a/b/Morvane.ini");  // neither folder exists yet
    EXPECT_TRUE(IniWriteValue(path, "Alpha", "x", "1"));
    EXPECT_TRUE(IniWriteValue(path, "Beta", "y", "2"));
    EXPECT_TRUE(IniWriteValue(path, "Alpha", "z", "3"));
    EXPECT_TRUE(IniWriteValue(path, "BETA", "Y", "22"));  // names match without regard to case and keep their spelling
    EXPECT_TRUE(IniWriteValue(path, "Alpha", "x", ""));
    EXPECT_EQ(ReadAll(path), "[Alpha]\r\nx=\r\nz=3\r\n\r\n[Beta]\r\ny=22\r\n");
    EXPECT_EQ(IniReadValue(path, "beta", "y"), "22");
    EXPECT_EQ(IniReadValue(path, "alpha", "X"), "");
}

TEST(IniWrite, KeepsLinesThatAreNotOursAndAddsKeysAtTheEndOfTheirSection)
{
    test::TempTree dir;
    const std::string path = dir.path("Morvane.ini");
    WriteAll(path, "; note\n[One]\nk1=a\n\n\n[Two]\nother line\n");
    EXPECT_TRUE(IniWriteValue(path, "One", "k2", "b"));
    EXPECT_TRUE(IniWriteValue(path, "Two", "k3", "c"));
    EXPECT_EQ(ReadAll(path), "; note\r\n[One]\r\nk1=a\r\nk2=b\r\n\r\n\r\n[Two]\r\nother line\r\nk3=c\r\n");
}

TEST(IniWrite, SameValueAgainLeavesTheFileUntouched)
{
    test::TempTree dir;
    const std::string path = dir.path("Morvane.ini");
    ASSERT_TRUE(IniWriteValue(path, "S", "k", "v"));
    const std::string before = ReadAll(path);
    struct stat st1 {
    }, st2{};
    ASSERT_EQ(::stat(path.c_str(), &st1), 0);
    EXPECT_TRUE(IniWriteValue(path, "s", "K", "v"));
    ASSERT_EQ(::stat(path.c_str(), &st2), 0);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(st1.st_ino, st2.st_ino);  // not even rewritten
}

TEST(IniWrite, BatchEndsLikeSingleWritesInOrder)
{
    test::TempTree dir;
    const std::vector<IniEntry> entries = {
        {"A", "k1", "1"}, {"B", "k1", "2"}, {"A", "k2", "3"}, {"a", "K1", "4"}, {"C", "x", " q "}};
    const std::string one = dir.path("one.ini"), batch = dir.path("batch.ini");
    for (const IniEntry &e : entries)
        ASSERT_TRUE(IniWriteValue(one, e.section, e.key, e.value));
    ASSERT_TRUE(IniWriteValues(batch, entries));
    EXPECT_EQ(ReadAll(batch), ReadAll(one));
}

TEST(IniWrite, LineBreaksInAValueCannotMakeASectionOrKey)
{
    test::TempTree dir;
    const std::string path = dir.path("Morvane.ini");
    ASSERT_TRUE(IniWriteValue(path, "S", "k", "before"));
    EXPECT_TRUE(IniWriteValue(path, "S", "k", "a\r\n[Evil]\r\nbad=1"));
    EXPECT_TRUE(IniWriteValue(path, "S", "m", "b\nk=stolen\rz=1"));
    EXPECT_TRUE(IniWriteValue(path, "S", "n", std::string("c\0d=1", 5)));
    EXPECT_EQ(IniReadValue(path, "Evil", "bad"), "");
    EXPECT_EQ(IniReadValue(path, "S", "k"), "a");
    EXPECT_EQ(IniReadValue(path, "S", "m"), "b");
    EXPECT_EQ(IniReadValue(path, "S", "z"), "");
    EXPECT_EQ(IniReadValue(path, "S", "n"), "c");
    EXPECT_EQ(ReadAll(path), "[S]\r\nk=a\r\nm=b\r\nn=c\r\n");
}

TEST(IniWrite, RefusesNamesThatWouldNotReadBack)
{
    test::TempTree dir;
    const std::string path = dir.path("Morvane.ini");
    ASSERT_TRUE(IniWriteValue(path, "S", "k", "v"));
    const std::string before = ReadAll(path);
    const std::pair<std::string, std::string> bad[] = {{"S", ""},       {"S", "a=b"},  {"S", "[T]"},
                                                       {"S", "k\r\nx"}, {"S", " k"},   {"", "k"},
                                                       {"S]x", "k"},    {"S\nT", "k"}, {"S ", "k"}};
    for (const auto &[section, key] : bad) {
        EXPECT_FALSE(IniWriteValue(path, section, key, "v")) << section << "/" << key;
        EXPECT_FALSE(IniWriteValues(path, {{"S", "ok", "1"}, {section, key, "v"}})) << section << "/" << key;
    }
    EXPECT_EQ(ReadAll(path), before);
}

struct ReadCase {
    const char *name;
    std::string file;
    std::string section;
    std::string key;
    std::string expected;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class IniRead : public ::testing::TestWithParam<ReadCase> { };

TEST_P(IniRead, FollowsTheReadingRules)
{
    test::TempTree dir;
    const std::string path = dir.path("Morvane.ini");
    WriteAll(path, GetParam().file);
    EXPECT_EQ(IniReadValue(path, GetParam().section, GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniRead,
                         ::testing::Values(ReadCase{"Plain", "[S]\r\nk=v\r\n", "S", "k", "v"},
                                           ReadCase{"SectionCase", "[rEpLaCePaTh]\r\nk=v\r\n", "ReplacePath", "k", "v"},
                                           ReadCase{"KeyCase", "[S]\r\nKey1=v\r\n", "S", "kEY1", "v"},
                                           ReadCase{"BlanksAroundValue", "[S]\r\nk=  \t v w \t \r\n", "S", "k", "v w"},
                                           ReadCase{"BlanksAroundNames", "  [ S ]  \r\n  k  =v\r\n", "S", "k", "v"},
                                           ReadCase{"DoubleQuotes", "[S]\r\nk= \"  q  \" \r\n", "S", "k", "  q  "},
                                           ReadCase{"SingleQuotes", "[S]\r\nk='q'\r\n", "S", "k", "q"},
                                           ReadCase{"OnlyOnePair", "[S]\r\nk=\"\"q\"\"\r\n", "S", "k", "\"q\""},
                                           ReadCase{"MixedQuotesStay", "[S]\r\nk=\"q'\r\n", "S", "k", "\"q'"},
                                           ReadCase{"LoneQuoteStays", "[S]\r\nk=\"\r\n", "S", "k", "\""},
                                           ReadCase{"QuotedEmpty", "[S]\r\nk=\"\"\r\n", "S", "k", ""},
                                           ReadCase{"InnerQuotesStay", "[S]\r\nk=a\"b\"\r\n", "S", "k", "a\"b\""},
                                           ReadCase{"EqualsInValue", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
                                           ReadCase{"Empty", "[S]\r\nk=\r\n", "S", "k", ""},
                                           ReadCase{"NoEquals", "[S]\r\nk\r\n", "S", "k", ""},
                                           ReadCase{"MissingKey", "[S]\r\nk=v\r\n", "S", "j", ""},
                                           ReadCase{"MissingSection", "[S]\r\nk=v\r\n", "T", "k", ""},
                                           ReadCase{"KeyOfAnotherSection", "[S]\r\n[T]\r\nk=v\r\n", "S", "k", ""},
                                           ReadCase{"BeforeAnySection", "k=v\r\n[S]\r\n", "S", "k", ""},
                                           ReadCase{"FirstKeyWins", "[S]\r\nk=1\r\nK=2\r\n", "S", "k", "1"},
                                           ReadCase{"FirstSectionWins", "[S]\r\nj=1\r\n[s]\r\nk=2\r\n", "S", "k", ""},
                                           ReadCase{"LfLines", "[S]\nj=1\nk=v\n", "S", "k", "v"},
                                           ReadCase{"CrLines", "[S]\rj=1\rk=v\r", "S", "k", "v"},
                                           ReadCase{"NoFinalLineEnd", "[S]\r\nk=v", "S", "k", "v"},
                                           ReadCase{"HeaderWithoutBracket", "[S\r\nk=v\r\n", "S", "k", "v"},
                                           ReadCase{"LongValueCut", "[S]\r\nk=" + std::string(3000, 'x') + "\r\n", "S",
                                                    "k", std::string(2047, 'x')},
                                           ReadCase{"EmptyFile", "", "S", "k", ""}),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST(IniRead, MissingFileOrFolderReadsEmpty)
{
    test::TempTree dir;
    EXPECT_EQ(IniReadValue(dir.path("none.ini"), "S", "k"), "");
    EXPECT_EQ(IniReadValue(dir.path("no/such/folder.ini"), "S", "k"), "");
    EXPECT_EQ(IniReadValue("", "S", "k"), "");
}

// A file cut anywhere gives, for each key, nothing or the start of its value; the next write
// still works.
TEST(IniRead, TruncatedFileGivesPartialValues)
{
    test::TempTree dir;
    const std::string path = dir.path("Morvane.ini");
    std::vector<IniEntry> entries;
    for (int s = 0; s < 3; ++s)
        for (int k = 1; k <= 4; ++k)
            entries.push_back({"Sec" + std::to_string(s), "Key" + std::to_string(k),
                               "value-" + std::to_string(s) + "-" + std::to_string(k) + "-xyz"});
    ASSERT_TRUE(IniWriteValues(path, entries));
    const std::string full = ReadAll(path);
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        WriteAll(path, full.substr(0, cut));
        for (const IniEntry &e : entries) {
            const std::string got = IniReadValue(path, e.section, e.key);
            EXPECT_EQ(e.value.compare(0, got.size(), got), 0) << "cut " << cut << ": " << got;
        }
    }
    EXPECT_EQ(IniReadValue(path, "Sec2", "Key4"), "value-2-4-xyz");  // cut == size: all there
    WriteAll(path, full.substr(0, full.size() / 2));
    ASSERT_TRUE(IniWriteValue(path, "Sec2", "Key4", "new"));
    EXPECT_EQ(IniReadValue(path, "Sec2", "Key4"), "new");
    EXPECT_EQ(IniReadValue(path, "Sec0", "Key1"), "value-0-1-xyz");
}

TEST(IniRead, BinaryGarbageNeitherCrashesNorStopsWriting)
{
    test::TempTree dir;
    const std::string path = dir.path("Morvane.ini");
    std::mt19937 rng(12345);
    const std::string alphabet = std::string("[]=\r\n\"' \t\0abkS", 15);
    for (int round = 0; round < 20; ++round) {
        std::string garbage(4096 + round * 1000, '\0');
        for (char &c : garbage)
            c = (rng() % 2) ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
        WriteAll(path, garbage);
        for (const char *section : {"S", "s", "k", "[", ""})
            for (const char *key : {"k", "b", "", "="})
                EXPECT_LE(IniReadValue(path, section, key).size(), 2047u);
        ASSERT_TRUE(IniWriteValue(path, "Quandrel", "Key", "value"));
        EXPECT_EQ(IniReadValue(path, "Quandrel", "Key"), "value");
    }
}

TEST(IniRead, HugeFileReadsEmptyAndIsNeverRewritten)
{
    test::TempTree dir;
    const std::string path = dir.path("Morvane.ini");
    std::string line = "[S]\r\nk=v\r\n";
    std::string data;
    data.reserve(30u << 20);
    while (data.size() < (30u << 20))
        data += line;
    WriteAll(path, data);
    EXPECT_EQ(IniReadValue(path, "S", "k"), "");
    EXPECT_FALSE(IniWriteValue(path, "S", "k", "new"));
    EXPECT_EQ(stdfs::file_size(path), data.size());

    // Just within the limit still reads.
    std::string small = "[S]\r\nk=v\r\n";
    small.resize(kIniMaxFileSize, ' ');
    WriteAll(path, small);
    EXPECT_EQ(IniReadValue(path, "S", "k"), "v");
}

TEST(IniRead, NotARegularFileReadsEmptyWithoutBlocking)
{
    test::TempTree dir;
    const std::string folder = dir.path("folder.ini");
    stdfs::create_directory(folder);
    EXPECT_EQ(IniReadValue(folder, "S", "k"), "");
    EXPECT_FALSE(IniWriteValue(folder, "S", "k", "v"));
    EXPECT_TRUE(stdfs::is_directory(folder));

    const std::string fifo = dir.path("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(IniReadValue(fifo, "S", "k"), "");  // no writer: a blocking open would hang here
    EXPECT_FALSE(IniWriteValue(fifo, "S", "k", "v"));
}

TEST(IniFailure, UnreadableFileReadsEmptyAndIsNotReplaced)
{
    test::TempTree dir;
    ::chmod(dir.root().c_str(), 0755);
    const std::string path = dir.path("Morvane.ini");
    const std::string content = "[S]\r\nk=v\r\n";
    WriteAll(path, content);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    auto check = [&] { return IniReadValue(path, "S", "k").empty() && !IniWriteValue(path, "S", "k", "w"); };
    if (std::optional<bool> ok = RunAsNobody(check)) {
        EXPECT_TRUE(*ok);
    } else {
        if (::access(path.c_str(), R_OK) == 0)
            GTEST_SKIP() << "permission bits do not hold for this user";
        EXPECT_TRUE(check());
    }
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(ReadAll(path), content);
}

TEST(IniFailure, FolderThatCannotBeWrittenFailsQuietly)
{
    test::TempTree dir;
    // A regular file where a folder of the path should be: no user can create it.
    WriteAll(dir.path("plain"), "x");
    const std::string path = dir.path("plain/cfg/Morvane.ini");
    EXPECT_FALSE(IniWriteValue(path, "S", "k", "v"));
    EXPECT_EQ(IniReadValue(path, "S", "k"), "");

    // A read-only folder with the file in it: the file stays as it was and still reads.
    ::chmod(dir.root().c_str(), 0755);
    const std::string ro = dir.path("ro");
    stdfs::create_directory(ro);
    const std::string inRo = ro + "/Morvane.ini";
    WriteAll(inRo, "[S]\r\nk=v\r\n");
    ::chmod(inRo.c_str(), 0644);
    ::chmod(ro.c_str(), 0555);
    auto check = [&] { return !IniWriteValue(inRo, "S", "k", "w") && IniReadValue(inRo, "S", "k") == "v"; };
    std::optional<bool> ok = RunAsNobody(check);
    if (!ok && ::access(ro.c_str(), W_OK) != 0)
        ok = check();
    if (ok) {
        EXPECT_TRUE(*ok);
    }
    EXPECT_EQ(ReadAll(inRo), "[S]\r\nk=v\r\n");
}

// Another INI reader (Python's configparser) sees the same sections, keys and values.
TEST(IniWrite, ReadableByPythonConfigparser)
{
    if (std::system("python3 -c 'import configparser' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no python3";
    test::TempTree dir;
    const std::string path = dir.path("Morvane.ini");
    ASSERT_TRUE(IniWriteValues(path, {{"Morvane", "Software", "Quandrel"},
                                      {"Morvane", "Version", "v2.6 ( 20060916 )"},
                                      {"ReplacePath", "ReplacePath1", "/home/u/a b/"},
                                      {"ReplacePath", "ReplacePath2", ""},
                                      {"FindContent", "FindContent1", "100% \xe4\xb8\xad"},
                                      {"Morvane", "E-Mail", "x@example.org"}}));
    const std::string data = ReadAll(path);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\n') {
            EXPECT_TRUE(i > 0 && data[i - 1] == '\r') << "bare LF at " << i;
        } else if (data[i] == '\r') {
            EXPECT_TRUE(i + 1 < data.size() && data[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    const std::string script = "import configparser,sys\n"
                               "c=configparser.RawConfigParser()\n"
                               "c.optionxform=str\n"
                               "c.read_file(open(sys.argv[1],encoding='utf-8',newline=''))\n"
                               "for s in c.sections():\n"
                               "  for k,v in c.items(s): print(s+'|'+k+'|'+v)\n";
    const std::string scriptPath = dir.path("read.py");
    WriteAll(scriptPath, script);
    FILE *p = ::popen(("python3 " + scriptPath + " " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(out, "Morvane|Software|Quandrel\n"
                   "Morvane|Version|v2.6 ( 20060916 )\n"
                   "Morvane|E-Mail|x@example.org\n"
                   "ReplacePath|ReplacePath1|/home/u/a b/\n"
                   "ReplacePath|ReplacePath2|\n"
                   "FindContent|FindContent1|100% \xe4\xb8\xad\n");
}

}  // namespace
}  // namespace quandrel
