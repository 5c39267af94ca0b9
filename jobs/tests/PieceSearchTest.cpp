// Big files are searched in pieces while their encoding is decided; that must answer exactly
// what the search of the whole file answers. Small pieces here make every kind of cut happen.
#include <random>

#include "jobs/JobSupport.h"
#include "jobs/tests/TestSupport.h"

namespace quandrel::test {
namespace {

TEST(PieceSearch, AgreesWithTheWholeFileSearch)
{
    // Bytes that make GBK pairs, UTF-8 sequences, second bytes that are letters, NULs and line ends.
    const std::vector<std::string> atoms = {
        "a",  "b", "A",  "\xD6\xD0", "\x81\x61", "\xE4\xB8\xAD",       "\xC3\xA9",    "\r\n",
        "\n", " ", "ab", "\x81",     "\xFF",     std::string(1, '\0'), "\xEF\xBB\xBF"};
    const std::vector<std::string> finds = {"a",
                                            "ab",
                                            "AB",
                                            "中",
                                            "\xE4\xB8\xAD"
                                            "a",
                                            "ba",
                                            "aaaa",
                                            "é"};
    std::mt19937 rng(99);
    TempTree t;
    int files = 0, matched = 0;
    for (int i = 0; i < 300; ++i) {
        std::string body;
        const int n = 5 + static_cast<int>(rng() % 80);
        const bool plain = i % 3 == 0;  // a third without NUL or stray bytes, mostly valid UTF-8
        for (int k = 0; k < n; ++k) {
            const std::string &a = atoms[rng() % (plain ? 11 : atoms.size())];
            body += a;
        }
        if (i % 7 == 0)
            body = "\xEF\xBB\xBF" + body;
        const std::string path = t.write("f" + std::to_string(i) + ".txt", body);
        for (const std::string &find : finds) {
            for (const bool caseSensitive : {true, false}) {
                for (const bool perFile : {true, false}) {
                    const Encodings encodings =
                        perFile ? Encodings(CodePage("GBK")) : Encodings::Forced(CodePage("GBK"));
                    const detail::RunTexts texts(encodings, find);
                    detail::WorkerMemory memory;
                    std::string data;
                    const detail::SearchResult whole =
                        detail::SearchFile(path, texts, caseSensitive, false, memory, data);
                    for (const std::size_t piece : {4u, 7u, 16u, 33u}) {
                        const detail::SearchResult pieces = detail::SearchFile(
                            path, texts, caseSensitive, false, memory, data, detail::PieceSizes{0, piece});
                        const std::string what = "file " + std::to_string(i) + " find " + find + " piece " +
                                                 std::to_string(piece) + (caseSensitive ? " case" : "") +
                                                 (perFile ? " per file" : " forced");
                        ASSERT_EQ(pieces.found > 0, whole.found > 0) << what;
                        // The encoding is decided where it is needed: for a file that holds the text.
                        if (whole.found > 0) {
                            ASSERT_EQ(pieces.encoding, whole.encoding) << what;
                            ASSERT_EQ(pieces.invalidBytes, whole.invalidBytes) << what;
                        }
                        ASSERT_EQ(pieces.hadNul, whole.hadNul) << what;
                        matched += whole.found > 0;
                        ++files;
                    }
                }
            }
        }
    }
    EXPECT_GT(matched, files / 10) << "the table must hold matches";
    EXPECT_LT(matched, files * 9 / 10) << "and misses";
}

// A file that is one long run of high bytes has no place to cut: it is read whole instead, with
// the same answer.
TEST(PieceSearch, NoPlaceToCutFallsBackToTheWholeFile)
{
    TempTree t;
    std::string gbk;
    for (int i = 0; i < 200; ++i)
        gbk += "\xD6\xD0\xCE\xC4";
    const std::string path = t.write("cjk.txt", gbk);
    const detail::RunTexts texts(Encodings(CodePage("GBK")), "中文");
    detail::WorkerMemory memory;
    std::string data;
    const detail::SearchResult r =
        detail::SearchFile(path, texts, true, false, memory, data, detail::PieceSizes{0, 16});
    EXPECT_GT(r.found, 0);
    EXPECT_EQ(r.encoding, FileEncoding::Legacy);
}

}  // namespace
}  // namespace quandrel::test
