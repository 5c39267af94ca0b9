// The jobs on a tree that mixes encodings, as Chinese trees copied from Windows do: each file is
// searched and rewritten in its own encoding, and never as bytes of another.
#include <algorithm>
#include <map>

#include "jobs/JobSupport.h"
#include "jobs/tests/TestSupport.h"

namespace quandrel::test {
namespace {

const std::string kGbk(const std::string &utf8) { return CodePage("GBK").Encode(utf8).value(); }
const std::string kUtf16(const std::string &utf8) { return "\xFF\xFE" + CodePage("UTF-16LE").Encode(utf8).value(); }

// Every file ends its lines with CR LF, so a rewrite changes only what was replaced.
struct MixedTree {
    MixedTree()
    {
        t.write("utf8.txt", "设置环境变量 PATH\r\n");
        t.write("gbk.txt", kGbk("设置环境变量 PATH\r\n"));
        // 81 61 is one GBK character whose second byte is the letter a; the lone a is a letter.
        t.write("gbk-letters.txt", "\x81\x61\xB0\x41 a\r\n");
        // UTF-8 with one stray byte: fewer bytes undecoded than in GBK, so read as UTF-8.
        t.write("stray.txt", "环境变量 PATH \xFF\r\n");
        t.write("bom.txt", "\xEF\xBB\xBF环境变量\r\n");
        t.write("ascii.txt", "PATH only\r\n");
        t.write("empty.txt", "");
        t.write("utf16.txt", kUtf16("环境变量 PATH\r\n"));
    }
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> bytes;
        for (const char *name :
             {"utf8.txt", "gbk.txt", "gbk-letters.txt", "stray.txt", "bom.txt", "ascii.txt", "empty.txt", "utf16.txt"})
            bytes[name] = t.read(name);
        return bytes;
    }
    TempTree t;
};

std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(EncodingJobs, EmptyFindListsEveryFileWithItsEncoding)
{
    MixedTree m;
    Recorder rec;
    RunJob(Find(m.t.root(), "*.txt", ""), rec);
    EXPECT_EQ(rec.steps, 8);
    EXPECT_EQ(CountMatchingFiles(m.t.root(), false, ".txt"), 8);
    const auto rows = ByName(rec);
    const std::map<std::string, std::string> expected = {
        {"utf8.txt", "UTF-8"}, {"gbk.txt", "GBK"},     {"gbk-letters.txt", "GBK"}, {"stray.txt", "UTF-8 (含无效字节)"},
        {"bom.txt", "UTF-8"},  {"ascii.txt", "UTF-8"}, {"empty.txt", "UTF-8"},     {"utf16.txt", "UTF-16LE"}};
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto &[name, encoding] : expected) {
        ASSERT_TRUE(rows.count(name)) << name;
        EXPECT_TRUE(rows.at(name)->success) << name;
        EXPECT_EQ(rows.at(name)->encoding, encoding) << name;
    }
}

TEST(EncodingJobs, FindMatchesEachFileInItsOwnEncoding)
{
    MixedTree m;
    Recorder rec;
    RunJob(Find(m.t.root(), "*.txt", "环境变量"), rec);
    const auto rows = ByName(rec);
    // The stray-byte file is read as UTF-8, its stray byte aside; the UTF-16 file through its text.
    EXPECT_EQ(rows.size(), 5u);
    for (const char *name : {"utf8.txt", "gbk.txt", "bom.txt", "stray.txt", "utf16.txt"}) {
        ASSERT_TRUE(rows.count(name)) << name;
        EXPECT_TRUE(rows.at(name)->success) << name;
    }
    EXPECT_EQ(rows.at("utf16.txt")->encoding, "UTF-16LE");

    // An ASCII text matches the same bytes in every encoding, and the stray-byte file too.
    Recorder path;
    RunJob(Find(m.t.root(), "*.txt", "path"), path);
    const auto pathRows = ByName(path);
    for (const char *name : {"utf8.txt", "gbk.txt", "stray.txt", "ascii.txt", "utf16.txt"})
        EXPECT_TRUE(pathRows.count(name)) << name;
    EXPECT_EQ(pathRows.size(), 5u);
}

TEST(EncodingJobs, ReplaceWithBackupsRewritesEachFileInItsOwnEncoding)
{
    MixedTree m;
    const auto before = m.snapshot();
    ReplaceInputs in = Replace(m.t.root(), "*.txt", "环境变量", "变量");
    in.backup = true;
    Recorder rec;
    RunJob(in, rec);
    EXPECT_EQ(m.t.read("utf8.txt"), "设置变量 PATH\r\n");
    EXPECT_EQ(m.t.read("gbk.txt"), kGbk("设置变量 PATH\r\n"));
    EXPECT_EQ(m.t.read("bom.txt"), "\xEF\xBB\xBF变量\r\n");
    EXPECT_EQ(m.t.read("stray.txt"), "变量 PATH \xFF\r\n");  // the stray byte kept as it is
    EXPECT_EQ(m.t.read("utf16.txt"), kUtf16("变量 PATH\r\n"));
    for (const char *name : {"utf8.txt", "gbk.txt", "bom.txt", "stray.txt", "utf16.txt"})
        EXPECT_EQ(m.t.read(std::string(name) + ".mvk"), before.at(name)) << name;
    for (const char *name : {"gbk-letters.txt", "ascii.txt", "empty.txt"}) {
        EXPECT_EQ(m.t.read(name), before.at(name)) << name;
        EXPECT_FALSE(m.t.exists(std::string(name) + ".mvk")) << name;
    }
    const auto rows = ByName(rec);
    EXPECT_EQ(rows.at("gbk.txt")->encoding, "GBK");
    EXPECT_EQ(rows.at("utf8.txt")->encoding, "UTF-8");
    EXPECT_EQ(rows.at("stray.txt")->encoding, "UTF-8 (含无效字节)");
    ASSERT_TRUE(rows.count("utf16.txt"));
    EXPECT_TRUE(rows.at("utf16.txt")->success);
    EXPECT_EQ(rows.at("utf16.txt")->encoding, "UTF-16LE");
}

// The double-byte rule holds in GBK files on a UTF-8 desktop: a second byte that is the letter
// searched for is never rewritten, in either case mode.
// A file with a UTF-16 or UTF-32 byte-order mark is searched and rewritten in its own encoding,
// named by its mark (FF FE 00 00 is UTF-32LE, not UTF-16LE), also when one page is forced for the
// run and when it is big enough to be searched in pieces: its mark is kept, and so is every other
// byte with the line ends kept, or every line ends in CR LF of that encoding, the last one too,
// as in the rewrite of any file. One that is no text
// of its encoding (a lone surrogate) is listed as failed and left as it was.
class WideFiles : public ::testing::TestWithParam<const char *> { };

TEST_P(WideFiles, AreSearchedAndRewrittenInTheirOwnEncoding)
{
    const std::string forced = GetParam();
    const Encodings encodings = forced.empty() ? Encodings(CodePage("GBK")) : Encodings::Forced(CodePage(forced));
    using namespace std::string_literals;
    struct Wide {
        std::string bytes, encoding, keptEnds, crlf;
    };
    const std::string le16 = "\xFF\xFEp\0a\0t\0h\0\n\0=\0\x2d\x4e\n\0"s;  // "path\n=中\n"
    const std::map<std::string, Wide> files = {
        {"le16.txt",
         {le16, "UTF-16LE", "\xFF\xFEr\0o\0a\0d\0\n\0=\0\x2d\x4e\n\0"s,
          "\xFF\xFEr\0o\0a\0d\0\r\0\n\0=\0\x2d\x4e\r\0\n\0"s}},
        {"be16.txt", {"\xFE\xFF\0p\0a\0t\0h"s, "UTF-16BE", "\xFE\xFF\0r\0o\0a\0d"s, "\xFE\xFF\0r\0o\0a\0d\0\r\0\n"s}},
        {"le32.txt",
         {"\xFF\xFE\0\0P\0\0\0a\0\0\0t\0\0\0h\0\0\0"s, "UTF-32LE", "\xFF\xFE\0\0r\0\0\0o\0\0\0a\0\0\0d\0\0\0"s,
          "\xFF\xFE\0\0r\0\0\0o\0\0\0a\0\0\0d\0\0\0\r\0\0\0\n\0\0\0"s}},
        {"be32.txt",
         {"\0\0\xFE\xFF\0\0\0p\0\0\0a\0\0\0t\0\0\0h"s, "UTF-32BE", "\0\0\xFE\xFF\0\0\0r\0\0\0o\0\0\0a\0\0\0d"s,
          "\0\0\xFE\xFF\0\0\0r\0\0\0o\0\0\0a\0\0\0d\0\0\0\r\0\0\0\n"s}},
    };
    const std::string lone = "\xFF\xFEp\0a\0t\0h\0\x00\xD8"s;  // a high surrogate with nothing after it
    for (const bool keepLineEnds : {true, false}) {
        TempTree t;
        for (const auto &[name, file] : files)
            t.write(name, file.bytes);
        t.write("lone.txt", lone);
        FindInputs find = Find(t.root(), "*.txt", "path");
        find.encodings = encodings;
        Recorder found;
        RunJob(find, found);
        ReplaceInputs replace = Replace(t.root(), "*.txt", "path", "road");
        replace.encodings = encodings;
        replace.keepLineEnds = keepLineEnds;
        replace.backup = true;
        Recorder replaced;
        RunJob(replace, replaced);
        for (const Recorder *rec : {&found, &replaced}) {
            const auto rows = ByName(*rec);
            ASSERT_EQ(rows.size(), files.size() + 1);
            for (const auto &[name, file] : files) {
                ASSERT_TRUE(rows.count(name)) << name;
                EXPECT_TRUE(rows.at(name)->success) << name << ": " << rows.at(name)->remark;
                EXPECT_EQ(rows.at(name)->encoding, file.encoding) << name;
            }
            ASSERT_TRUE(rows.count("lone.txt"));
            EXPECT_FALSE(rows.at("lone.txt")->success);
            EXPECT_EQ(rows.at("lone.txt")->remark, "文件含有无效的UTF-16LE字符,未处理.");
        }
        for (const auto &[name, file] : files)
            EXPECT_EQ(t.read(name), keepLineEnds ? file.keptEnds : file.crlf) << name << " " << keepLineEnds;
        EXPECT_EQ(t.read("lone.txt"), lone);
        // The backups bring every file back byte for byte.
        RestoreInputs restore;
        restore.folder = t.root();
        restore.restore = true;
        restore.deleteBackups = true;
        Recorder restored;
        RunJob(restore, restored);
        EXPECT_EQ(restored.rows.size(), files.size());
        for (const auto &[name, file] : files)
            EXPECT_EQ(t.read(name), file.bytes) << name;
    }
    const detail::RunTexts texts(encodings, "path");
    TempTree t;
    t.write("le16.txt", le16);
    detail::WorkerMemory memory;
    std::string data;
    const detail::SearchResult r =
        detail::SearchFile(t.path("le16.txt"), texts, false, false, memory, data, detail::PieceSizes{0, 16});
    EXPECT_GT(r.found, 0);
    EXPECT_TRUE(r.transcoded);
    EXPECT_EQ(texts.encodings().Name(r.encoding), "UTF-16LE");
}

INSTANTIATE_TEST_SUITE_P(PerFileAndForced, WideFiles, ::testing::Values("", "GBK", "UTF-8", "ISO-8859-1"));

// A replacement that holds a byte of another encoding cannot go into a UTF-16 file.
TEST(EncodingJobs, RawByteReplacementIsRefusedInUtf16)
{
    TempTree t;
    t.write("a.txt", kUtf16("key\r\n"));
    Recorder rec;
    RunJob(Replace(t.root(), "*.txt", "key", "\xEF\x9C\xC4"), rec);  // U+F7C4: the raw byte C4
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_FALSE(rec.rows[0].success);
    EXPECT_EQ(rec.rows[0].remark, "替换的内容无法用UTF-16LE编码写入,文件未修改.");
    EXPECT_EQ(t.read("a.txt"), kUtf16("key\r\n"));
}

TEST(EncodingJobs, GbkSecondBytesAreNotLetters)
{
    for (const bool caseSensitive : {true, false}) {
        MixedTree m;
        const auto before = m.snapshot();
        ReplaceInputs in = Replace(m.t.root(), "*.txt", "a", "b");
        in.caseSensitive = caseSensitive;
        Recorder rec;
        RunJob(in, rec);
        EXPECT_EQ(m.t.read("gbk-letters.txt"), "\x81\x61\xB0\x41 b\r\n") << caseSensitive;
        // The GBK text of gbk.txt holds 61 or 41 only as second bytes, if at all: unchanged.
        EXPECT_EQ(m.t.read("gbk.txt"), Replaced(before.at("gbk.txt"), caseSensitive ? "a" : "A", "b")) << caseSensitive;
    }
}

TEST(EncodingJobs, ReplaceTextTheLegacyPageCannotWriteLeavesItsFilesAlone)
{
    MixedTree m;
    const auto before = m.snapshot();
    Recorder rec;
    RunJob(Replace(m.t.root(), "*.txt", "PATH", "😀"), rec);
    EXPECT_EQ(m.t.read("utf8.txt"), "设置环境变量 😀\r\n");
    EXPECT_EQ(m.t.read("ascii.txt"), "😀 only\r\n");
    EXPECT_EQ(m.t.read("gbk.txt"), before.at("gbk.txt"));
    EXPECT_EQ(m.t.read("stray.txt"), "环境变量 😀 \xFF\r\n");
    const auto rows = ByName(rec);
    ASSERT_TRUE(rows.count("gbk.txt"));
    EXPECT_FALSE(rows.at("gbk.txt")->success);
    EXPECT_EQ(rows.at("gbk.txt")->remark, "替换的内容无法用GBK编码写入,文件未修改.");
    EXPECT_TRUE(rows.at("utf8.txt")->success);
    EXPECT_TRUE(rows.at("stray.txt")->success);
}

// A find text the legacy page cannot write cannot be in its files: only UTF-8 files are matched.
TEST(EncodingJobs, FindTextTheLegacyPageCannotWriteMatchesOnlyUtf8Files)
{
    MixedTree m;
    m.t.write("smile.txt", "a 😀 b\r\n");
    Recorder rec;
    RunJob(Find(m.t.root(), "*.txt", "😀"), rec);
    EXPECT_EQ(rec.steps, 9);
    const auto rows = ByName(rec);
    EXPECT_EQ(rows.size(), 1u);
    ASSERT_TRUE(rows.count("smile.txt"));
    EXPECT_TRUE(rows.at("smile.txt")->success);
}

// A truncated double-byte character at the very end, and bytes valid in neither encoding: the
// file is still searched and rewritten around them, every other byte kept.
TEST(EncodingJobs, BrokenLegacyBytesAreKept)
{
    TempTree t;
    const std::string body = kGbk("环境") + "\x80\xFF" + kGbk("变量") + " x\r\n\xD6";
    t.write("broken.txt", body);
    Recorder rec;
    RunJob(CrLf(Replace(t.root(), "*.txt", "x", "y")), rec);
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_TRUE(rec.rows[0].success);
    EXPECT_EQ(rec.rows[0].encoding, "GBK (含无效字节)");
    EXPECT_EQ(t.read("broken.txt"), kGbk("环境") + "\x80\xFF" + kGbk("变量") + " y\r\n\xD6\r\n");
}

// Each legacy code page by its own lead bytes: a character whose second byte is an ASCII letter,
// "\" or "|" is never matched or rewritten as that letter, and a one-byte character (Shift_JIS
// katakana, GB18030's 80) never takes the next byte with it. Replace with a backup, then Restore.
struct PageCase {
    const char *page;
    std::string before, find, replace;
    std::string after;          // the bytes after Replace; equal to before when nothing is found
    bool invalidBytes = false;  // some bytes are no character of the page (nor of UTF-8)
};

class CodePageRules : public ::testing::TestWithParam<PageCase> { };

TEST_P(CodePageRules, ReplaceAndRestoreByTheirOwnLeadBytes)
{
    const PageCase c = GetParam();
    TempTree t;
    t.write("a.txt", c.before);
    ReplaceInputs in = Replace(t.root(), "*.txt", c.find, c.replace);
    in.encodings = Encodings(CodePage(c.page));
    in.keepLineEnds = true;
    in.backup = true;
    Recorder rec;
    RunJob(in, rec);
    EXPECT_EQ(t.read("a.txt"), c.after);
    if (c.after == c.before) {
        EXPECT_TRUE(rec.rows.empty());
        return;
    }
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_TRUE(rec.rows[0].success) << rec.rows[0].remark;
    EXPECT_EQ(rec.rows[0].encoding, std::string(c.page) + (c.invalidBytes ? " (含无效字节)" : ""));
    Recorder restored;
    RestoreInputs back;
    back.folder = t.root();
    back.restore = true;
    back.deleteBackups = true;
    RunJob(back, restored);
    EXPECT_EQ(t.read("a.txt"), c.before);
}

INSTANTIATE_TEST_SUITE_P(Pages, CodePageRules,
                         ::testing::Values(PageCase{"CP932", "\xB1\x95\x5C\n", "\\", "/",
                                                    "\xB1\x95\x5C\n"},  // katakana, then 表
                                           PageCase{"CP932", "\xB1\x61\n", "a", "b", "\xB1\x62\n"},
                                           PageCase{"CP932", "\x81\x41 a\n", "a", "b", "\x81\x41 b\n"},
                                           PageCase{"CP932", "\x95\x7C|\n", "|", "!", "\x95\x7C!\n"},
                                           PageCase{"EUC-JP", "\x8F\xB0\xA1\x61\n", "a", "b", "\x8F\xB0\xA1\x62\n"},
                                           PageCase{"GB18030",
                                                    "\x81\x30\x81\x30"
                                                    "0\n",
                                                    "0", "1",
                                                    "\x81\x30\x81\x30"
                                                    "1\n"},
                                           PageCase{"GB18030", "\x80\x61\n", "a", "b", "\x80\x62\n", true},
                                           PageCase{"BIG5", "\xB3\x5C\\\n", "\\", "/", "\xB3\x5C/\n"},
                                           PageCase{"GBK", "\x81\x61 a\n", "a", "b", "\x81\x61 b\n"},
                                           PageCase{"CP949", "\x81\x41 A\n", "a", "b", "\x81\x41 b\n"}));

// A format with Chinese in it takes names in UTF-8 and in GBK bytes alike, as both show the same
// extension; an ASCII format is unchanged by it.
TEST(EncodingJobs, NonAsciiFormatTakesNamesInEitherEncoding)
{
    TempTree t;
    t.write("a.文档", "x");
    t.write("b." + kGbk("文档"), "x");
    t.write("c.文本", "x");
    t.write("d.txt", "x");
    const CommandOutcome out =
        PrepareFind({t.root(), "", "*.文档", false, false}, CodePage("UTF-8"), Encodings(CodePage("GBK")));
    ASSERT_TRUE(std::holds_alternative<LaunchData>(out)) << std::get<Refusal>(out).message;
    const LaunchData &launch = std::get<LaunchData>(out);
    EXPECT_EQ(launch.fileTotal, 2);
    Recorder rec;
    RunJob(launch.inputs, rec);
    std::vector<std::string> paths = rec.rowPaths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{t.path("a.文档"), t.path("b." + kGbk("文档"))}));
}

}  // namespace
}  // namespace quandrel::test
