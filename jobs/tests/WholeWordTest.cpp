// Whole words in the file's own encoding (UTF-8, GBK, UTF-16), held against perl's \w on the
// same text: a Replace must change exactly what perl changes, and a Find count what perl counts.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "Shell.h"
#include "TestSupport.h"
#include "jobs/Commands.h"
#include "platform/CodePage.h"

namespace quandrel::test {
namespace {

const CodePage &Names()
{
    // A single UTF-8 CodePage, built on first use and passed to every Prepare call below.
    static const CodePage page("UTF-8");
    return page;
}

// The text in an encoding, by perl's Encode (the byte-order mark for UTF-16 added here).
std::string EncodeAs(const TempTree &tree, const std::string &utf8, const std::string &encoding)
{
    // The input goes to "perl-in" at the tree's root, outside the "w" folder the jobs search, so
    // it is never counted or replaced; each helper overwrites the same file.
    const std::string in = tree.write("perl-in", utf8);
    std::string bytes =
        Shell("perl -MEncode -0777 -ne 'print encode(\"" + encoding + "\", decode(\"UTF-8\", $_))' '" + in + "'");
    // Perl's UTF-16LE output carries no byte-order mark; prepending FF FE lets the job read the
    // file by its mark.
    return encoding == "UTF-16LE" ? "\xFF\xFE" + bytes : bytes;
}

// perl's whole-word substitution on the UTF-8 text (\w as perl reads it in Unicode).
std::string PerlReplace(const TempTree &tree, const std::string &utf8, const std::string &pattern,
                        const std::string &flags, const std::string &with)
{
    const std::string in = tree.write("perl-in", utf8);
    // -0777 slurps the whole file, -CSD reads and writes it as UTF-8, and -Mutf8 makes 标识 in the
    // pattern characters. The look-arounds require no \w on either side, so "-id-" still must not
    // touch a letter. The (?:...) group keeps an alternation like "i[dx]|标识" bounded on both ends.
    return Shell("perl -CSD -Mutf8 -0777 -pe 's/(?<!\\w)(?:" + pattern + ")(?!\\w)/" + with + "/g" + flags + "' '" +
                 in + "'");
}

std::string PerlCount(const TempTree &tree, const std::string &utf8, const std::string &pattern,
                      const std::string &flags)
{
    const std::string in = tree.write("perl-in", utf8);
    // "$n+0" prints 0 instead of an empty string when nothing matches, so it compares equal to
    // std::to_string of a zero count.
    return Shell("perl -CSD -Mutf8 -0777 -ne '$n++ while /(?<!\\w)(?:" + pattern + ")(?!\\w)/g" + flags +
                 "; print $n+0' '" + in + "'");
}

// Places "id" beside ASCII, CJK, fullwidth and accented letters, digits, underscores, tabs,
// newlines and punctuation, so each boundary depends on whether the neighbour is \w.
const std::string kText =
    "id valid idle id_x (id) 中id文 ｉｄ id2 2id ID Id é id é\nid\tid,id 标识id 标识 id.id -id- αid id文\n"
    "café idé l'id «id» _id id_ id\n";

struct Case {
    std::string find;  // as typed
    bool regex, caseSensitive;
    std::string perlPattern, perlFlags;
};
const std::vector<Case> kCases = {
    {"id", false, false, "id", "i"},
    {"id", false, true, "id", ""},
    {"i[dx]|标识", true, false, "i[dx]|标识", "i"},
    {"标识", false, true, "标识", ""},
    {"id.id", false, true, "id\\.id", ""},
    {"-id-", false, true, "-id-", ""},
    {"\\Qid.id", true, true, "\\Qid.id\\E", ""},  // a quote left open by the expression
};

TEST(WholeWordTest, ReplaceAndCountAgreeWithPerlInEachEncoding)
{
    for (const Case &c : kCases) {
        // Each case runs in each encoding on a fresh tree, so a Replace never sees an earlier
        // run's output.
        for (const std::string encoding : {"UTF-8", "GBK", "UTF-16LE"}) {
            SCOPED_TRACE(c.find + " in " + encoding);
            TempTree tree;
            tree.write("w/t.txt", EncodeAs(tree, kText, encoding));
            FindFields find;
            find.folder = tree.path("w");
            find.find = c.find;
            find.format = "*.txt";
            find.regex = c.regex;
            find.caseSensitive = c.caseSensitive;
            find.word = true;
            find.count = true;
            find.threads = 1;
            const CommandOutcome found = PrepareFind(find, Names());
            ASSERT_TRUE(std::holds_alternative<LaunchData>(found));
            Recorder rec;
            RunJob(std::get<LaunchData>(found).inputs, rec);
            ASSERT_EQ(rec.rows.size(), 1u);
            ASSERT_TRUE(rec.rows[0].count.has_value()) << rec.rows[0].remark;
            // Shell returns perl's printed count as text, so the job's count is turned into a
            // string to compare.
            EXPECT_EQ(std::to_string(*rec.rows[0].count), PerlCount(tree, kText, c.perlPattern, c.perlFlags));

            ReplaceFields r;
            r.folder = find.folder;
            r.find = c.find;
            // A regex replacement uses $0 for the match. A literal one must come out exactly as
            // typed, so "<$&\>" is written unchanged.
            r.replace = c.regex ? "<$0>" : "<$&\\>";  // a literal replacement keeps "$" and "\"
            r.format = "*.txt";
            r.regex = c.regex;
            r.caseSensitive = c.caseSensitive;
            r.word = true;
            r.threads = 1;
            const CommandOutcome replaced = PrepareReplace(r, Names());
            ASSERT_TRUE(std::holds_alternative<LaunchData>(replaced));
            Recorder rec2;
            RunJob(std::get<LaunchData>(replaced).inputs, rec2);
            // The perl forms match: "<$&>" wraps the match, and "<\$&\\>" makes perl print "<$&\>"
            // literally.
            const std::string perlWith = c.regex ? "<$&>" : "<\\$&\\\\>";
            EXPECT_EQ(tree.read("w/t.txt"),
                      EncodeAs(tree, PerlReplace(tree, kText, c.perlPattern, c.perlFlags, perlWith), encoding));
        }
    }
}

TEST(WholeWordTest, PreviewAndUndoTakeWholeWordsToo)
{
    TempTree tree;
    tree.write("w/t.txt", "id valid idle\n");
    ReplaceFields r;
    r.folder = tree.path("w");
    r.find = "id";
    r.replace = "key";
    r.format = "*.txt";
    r.word = true;
    // PreviewFile builds the diff without writing; the next check confirms the file is untouched.
    const std::string diff = UnifiedText(PreviewFile(r, tree.path("w/t.txt"), Names()));
    EXPECT_NE(diff.find("+key valid idle"), std::string::npos) << diff;
    EXPECT_EQ(tree.read("w/t.txt"), "id valid idle\n");

    // Setting a runs folder makes the Replace record a run, which ListRuns and the Undo below
    // read.
    r.runs = tree.mkdir("runs");
    r.threads = 1;
    const CommandOutcome replaced = PrepareReplace(r, Names());
    ASSERT_TRUE(std::holds_alternative<LaunchData>(replaced));
    Recorder rec;
    RunJob(std::get<LaunchData>(replaced).inputs, rec);
    EXPECT_EQ(tree.read("w/t.txt"), "key valid idle\n");
    const std::vector<fs::RunSummary> runs = fs::ListRuns(r.runs);
    ASSERT_EQ(runs.size(), 1u);
    // The recorded selection label must name whole-word matching.
    EXPECT_EQ(runs[0].selection, "全字匹配");

    UndoFields u;
    u.runs = r.runs;
    u.threads = 1;
    // Undo works from the runs folder alone and must restore the original bytes.
    const CommandOutcome undo = PrepareUndo(u);
    ASSERT_TRUE(std::holds_alternative<LaunchData>(undo));
    Recorder rec3;
    RunJob(std::get<LaunchData>(undo).inputs, rec3);
    EXPECT_EQ(tree.read("w/t.txt"), "id valid idle\n");
}

}  // namespace
}  // namespace quandrel::test
