// The Find job on real folder trees.
#include <sys/stat.h>

#include <map>
#include <random>
#include <set>

#include "engine/FReplace.h"
#include "engine/LineList.h"

#include "jobs/tests/TestSupport.h"
#include "platform/FileSystem.h"

namespace quandrel::test {
namespace {

TEST(FindJob, ListsFilesHoldingTheTextAndChangesNothing)
{
    TempTree t;
    t.write("a.TXT", "has Word\n");
    t.write("b.txt", "nothing\n");
    t.write("c.log", "word\n");
    struct stat before { };
    ::stat(t.path("a.TXT").c_str(), &before);
    Recorder rec;
    RunJob(Find(t.root(), "*.txt", "word"), rec);
    EXPECT_EQ(rec.steps, 2);
    EXPECT_EQ(rec.rowPaths(), std::vector<std::string>{t.path("a.TXT")});
    EXPECT_TRUE(rec.rows[0].success);
    EXPECT_EQ(t.read("a.TXT"), "has Word\n");
    struct stat after { };
    ::stat(t.path("a.TXT").c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_FALSE(t.exists("a.TXT.mvk"));
}

TEST(FindJob, CaseSensitiveFindsOnlyTheExactText)
{
    TempTree t;
    t.write("a.txt", "Word");
    t.write("b.txt", "word");
    FindInputs in = Find(t.root(), "*.txt", "word");
    in.caseSensitive = true;
    Recorder rec;
    RunJob(in, rec);
    EXPECT_EQ(rec.rowPaths(), std::vector<std::string>{t.path("b.txt")});
}

TEST(FindJob, EmptyTextListsEveryFileOfTheFormat)
{
    TempTree t;
    t.write("a.txt", "x");
    t.write("b.txt", "");
    t.write("c.dat", "x");
    Recorder rec;
    RunJob(Find(t.root(), "*.txt", ""), rec);
    EXPECT_EQ(rec.steps, 2);
    ASSERT_EQ(rec.rows.size(), 2u);
    for (const ResultRow &r : rec.rows)
        EXPECT_TRUE(r.success);
}

TEST(FindJob, TextFoundNowhereLeavesTheListEmptyWhileTheGaugeSteps)
{
    TempTree t;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        t.write(name, "abc");
    Recorder rec;
    RunJob(Find(t.root(), "*.txt", "zzz"), rec);
    EXPECT_EQ(rec.steps, 3);
    EXPECT_TRUE(rec.rows.empty());
}

TEST(FindJob, StarDotStarAndMvkIncludeBackups)
{
    TempTree t;
    t.write("a.txt", "word");
    t.write("a.txt.mvk", "word");
    t.write("noext", "word");
    Recorder all, backups;
    RunJob(Find(t.root(), "*.*", "word"), all);
    EXPECT_EQ(all.rows.size(), 3u);
    RunJob(Find(t.root(), "*.MVK", "word"), backups);
    EXPECT_EQ(backups.rowPaths(), std::vector<std::string>{t.path("a.txt.mvk")});
}

// Every byte of a file with NUL bytes is searched, before the first NUL and after it, and a match
// is listed as binary; a file without a match is not listed.
TEST(FindJob, FileWithNulBytesIsSearchedWholeAndListedAsBinary)
{
    TempTree t;
    t.write("a.txt", std::string("word\0x", 6));
    t.write("b.txt", std::string("x\0word", 6));
    t.write("c.txt", std::string("x\0wor", 5));
    t.write("d.txt", "word");
    Recorder rec;
    RunJob(Find(t.root(), "*.txt", "word"), rec);
    std::map<std::string, std::string> remarks;
    for (const ResultRow &row : rec.rows) {
        EXPECT_TRUE(row.success) << row.truePath;
        remarks[row.fileName] = row.remark;
    }
    EXPECT_EQ(remarks, (std::map<std::string, std::string>{{"a.txt", "二进制文件"}, {"b.txt", "二进制文件"}, {"d.txt", ""}}));
}

// With an empty text a file that cannot be read is listed as a failure with the open error;
// with a text it only steps.
TEST(FindJob, UnreadableFile)
{
    for (const std::string find : {"", "word"}) {
        TempTree t;
        t.write("a.txt", "word");
        Recorder rec;
        rec.onFolder = [&](const std::string &) {
            if (rec.log.size() == 2) {  // the file's own folder post, just before it is loaded
                std::filesystem::remove(t.path("a.txt"));
                std::filesystem::create_directory(t.path("a.txt"));
            }
        };
        RunJob(Find(t.root(), "*.txt", find), rec);
        EXPECT_EQ(rec.steps, 1);
        // Whether or not there is a text to find, a file that cannot be read is listed as failed.
        ASSERT_EQ(rec.rows.size(), 1u);
        EXPECT_FALSE(rec.rows[0].success);
        EXPECT_EQ(rec.rows[0].remark.rfind("Cannot open file \"" + t.path("a.txt") + "\". ", 0), 0u)
            << rec.rows[0].remark;
    }
}

// The walk posts its folder when it begins, then per matching file: the file's folder, a step,
// and a row when the file is listed. After a sub-folder the parent's folder comes back at the
// parent's next matching file; a folder whose files do not match posts only its own folder.
TEST(FindJob, EventOrderPerFolderAndPerFile)
{
    TempTree t;
    t.write("sub/in.txt", "word");
    t.write("sub/other.dat", "word");
    t.mkdir("empty");
    t.write("top.txt", "none");
    FindInputs in = Find(t.root(), "*.txt", "word");
    in.subFolders = true;
    Recorder rec;
    RunJob(in, rec);

    std::vector<fs::DirEntry> entries;
    ASSERT_TRUE(fs::ListFolder(t.root(), entries));
    std::vector<std::string> expected{"F " + t.root()};
    for (const fs::DirEntry &e : entries) {
        if (e.name == "sub")
            expected.insert(expected.end(),
                            {"F " + t.path("sub/"), "F " + t.path("sub/"), "S", "R " + t.path("sub/in.txt")});
        else if (e.name == "empty")
            expected.push_back("F " + t.path("empty/"));
        else if (e.name == "top.txt")
            expected.insert(expected.end(), {"F " + t.root(), "S"});
    }
    expected.push_back("D");
    EXPECT_EQ(rec.log, expected);
}

// The extension to match keeps "*" (only ".*" means every file), drops "#", "?" and spaces, and
// is compared in lower case; backups match like any other file.
TEST(FindJob, ExtensionToMatchFromTheFormat)
{
    TempTree t;
    for (const char *name : {"a.txt", "b.TXT", "c.t*t", "d.mvk", "e", "f.text"})
        t.write(name, "");
    struct Case {
        const char *format;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"*.txt", {"a.txt", "b.TXT"}},
        {"* .T#X?T ", {"a.txt", "b.TXT"}},
        {"*.t*t", {"c.t*t"}},
        {"*.*", {"a.txt", "b.TXT", "c.t*t", "d.mvk", "e", "f.text"}},
        {"*.#*?", {"a.txt", "b.TXT", "c.t*t", "d.mvk", "e", "f.text"}},
        {"*.MVK", {"d.mvk"}},
        {"x.tex", {}},  // the first character is dropped whatever it is: ".tex" matches nothing here
    };
    for (const Case &c : cases) {
        Recorder rec;
        RunJob(Find(t.root(), c.format, ""), rec);
        std::set<std::string> got;
        for (const ResultRow &r : rec.rows)
            got.insert(r.truePath.substr(t.root().size()));
        EXPECT_EQ(got, c.names) << c.format;
        EXPECT_EQ(rec.steps, static_cast<int>(c.names.size())) << c.format;
    }
}

TEST(FindJob, TemporaryFilesAreNeitherListedNorDeleted)
{
    TempTree t;
    t.write(".quandrel-tmp-Zz9999", "word");
    t.write("a.txt", "word");
    Recorder rec;
    RunJob(Find(t.root(), "*.*", ""), rec);
    EXPECT_EQ(rec.rowPaths(), std::vector<std::string>{t.path("a.txt")});
    EXPECT_TRUE(t.exists(".quandrel-tmp-Zz9999"));
}

}  // namespace
}  // namespace quandrel::test

namespace quandrel::test {
namespace {

// The jobs search a file's bytes directly when the find text holds no line break; that must
// find exactly what a search of the line list's text finds, under every rule and case mode.
TEST(FindJob, SearchOfTheBytesAgreesWithTheSearchOfTheText)
{
    const unsigned char alphabet[] = {'a', 'A', 'b', 0x81, '\r', '\n', 0xC3, 0xA9, 0x41, 0};
    std::mt19937 rng(7);
    TempTree t;
    // A byte >= 0x80 right before each kind of line end, before a NUL and at the very end: in the
    // text it pairs with CR, in the file's bytes with whatever follows it.
    const std::vector<std::string> fixed = {"x\x81\r\nab",
                                            "x\x81\nab",
                                            "x\x81\rab",
                                            "x\x81\n\rab",
                                            "x\x81\r\rab",
                                            std::string("x\x81\0ab", 6),
                                            "x\x81",
                                            "\x81\x81\nab",
                                            "\x81\n\x81"
                                            "a",
                                            "\xC3\n\xA9"
                                            "b",
                                            "A\x81\r\nB\x81"};
    const int kRandom = 150;
    const int kFiles = kRandom + static_cast<int>(fixed.size());
    for (int i = 0; i < kFiles; ++i) {
        std::string content;
        if (i < kRandom) {
            const int len = static_cast<int>(rng() % 24);
            for (int k = 0; k < len; ++k)
                content += static_cast<char>(alphabet[rng() % (i % 3 == 0 ? 10 : 9)]);  // a third hold NUL
        } else {
            content = fixed[static_cast<std::size_t>(i - kRandom)];
        }
        t.write("f" + std::to_string(i) + ".txt", content);
    }
    const std::vector<std::string> patterns = {"a",
                                               "ab",
                                               "Ab",
                                               "\x81"
                                               "a",
                                               "\xA9"
                                               "b",
                                               "\xC3\xA9",
                                               "bA",
                                               "\x81\x41",
                                               "a\r\nb",
                                               "\n",
                                               "\x81",
                                               "x\x81",
                                               "b\x81",
                                               "\x81\x81"};
    // Each rule through a code page that has it; the job gets the pattern as UTF-8 that encodes
    // back to exactly its bytes (raw bytes travel as U+F700 + byte).
    for (const char *pageName : {"GBK", "UTF-8", "ISO-8859-1"}) {
        const CodePage page(pageName);
        const CharRule rule = page.Rule();
        for (bool caseSensitive : {false, true}) {
            for (const std::string &pattern : patterns) {
                FindInputs in = Find(t.root(), "*.txt", page.Decode(pattern));
                in.encodings = Encodings::Forced(page);
                in.caseSensitive = caseSensitive;
                Recorder rec;
                RunJob(in, rec);
                std::set<std::string> expected;
                for (int i = 0; i < kFiles; ++i) {
                    const std::string path = t.path("f" + std::to_string(i) + ".txt");
                    // The line list's text, but a file with a NUL is searched whole by a text
                    // that the list's own line breaks cannot change.
                    LineList lines;
                    LoadTextFile(lines, path);
                    std::string text = LineListText(lines);
                    const std::string bytes = TempTree::ReadFile(path);
                    if (bytes.find('\0') != std::string::npos &&
                        pattern.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos)
                        text = bytes;
                    const int n = static_cast<int>(text.size()), p = static_cast<int>(pattern.size());
                    const int pos = caseSensitive ? PosCaseSensitive(text.data(), pattern.data(), n, p, 1, rule)
                                                  : PosIgnoreCase(text.data(), pattern.data(), n, p, 1, rule);
                    if (pos > 0)
                        expected.insert(path);
                }
                const std::vector<std::string> got = rec.rowPaths();
                EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected)
                    << "rule " << static_cast<int>(rule) << " case " << caseSensitive << " pattern #"
                    << (&pattern - patterns.data());
                EXPECT_EQ(rec.steps, kFiles);
            }
        }
    }
}

}  // namespace
}  // namespace quandrel::test
