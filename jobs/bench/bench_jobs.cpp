// bench_jobs: times the Find and Replace jobs (count included) on a generated tree of text files
// against grep and sed doing the same work, and reports the peak memory of this process.
// Usage: bench_jobs [files] [folder-for-the-tree]. Not a test: it prints figures, it asserts nothing.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "jobs/Commands.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"

namespace {

using namespace quandrel;
using Clock = std::chrono::steady_clock;

constexpr const char *kWord = "quandrelmark";

// Counts what a job reports; a window would queue the same events.
class CountingEvents final : public JobEvents {
public:
    void currentFolder(std::string) override {}
    void progressStep() override { ++steps; }
    void addRow(ResultRow row) override
    {
        ++rows;
        failures += row.success ? 0 : 1;
    }
    void changeRow(RowChange) override {}
    void completed() override {}
    long steps = 0, rows = 0, failures = 0;
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double TimeShell(const std::string &command)
{
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "command failed: %s\n", command.c_str());
    }
    return Seconds(start);
}

std::string Quote(const std::string &s) { return "'" + s + "'"; }

struct Tree {
    std::vector<std::string> withWord;
    std::uint64_t bytes = 0, largest = 0;
    long files = 0;
};

// Lines of pseudo-words; some files get the word somewhere in the middle.
Tree Build(const std::string &root, long files)
{
    Tree tree;
    std::mt19937 rng(12345);
    static const char *words[] = {"alpha", "beta", "gamma", "delta", "text", "file", "folder", "line",
                                  "replace", "find", "restore", "order", "value", "number", "quand"};
    const int kPerFolder = 200;
    std::string content;
    for (long i = 0; i < files; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / kPerFolder) + "/";
        if (i % kPerFolder == 0)
            std::filesystem::create_directories(folder);
        // About 5 KB on average; one file in two thousand is 2 MB.
        std::size_t size = 1000 + rng() % 8000;
        if (i % 2000 == 1999)
            size = 2 << 20;
        content.clear();
        while (content.size() < size) {
            for (int w = 0; w < 10; ++w) {
                content += words[rng() % 15];
                content += ' ';
            }
            content += '\n';
        }
        const bool hit = rng() % 100 < 3;
        if (hit)
            content.insert(content.size() / 2, std::string(" ") + kWord + " ");
        const std::string path = folder + "f" + std::to_string(i) + ".txt";
        std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        if (hit)
            tree.withWord.push_back(path);
        tree.bytes += content.size();
        tree.largest = std::max<std::uint64_t>(tree.largest, content.size());
        ++tree.files;
    }
    return tree;
}

// Many small files (about 300 bytes), a tenth of them Chinese text in GBK, some in UTF-8.
long BuildSmall(const std::string &root, long files)
{
    std::mt19937 rng(777);
    const std::string gbk = CodePage("GBK").Encode("设置环境变量以后重新启动程序。\n").value();
    const std::string utf8 = "设置环境变量以后重新启动程序。\n";
    for (long i = 0; i < files; ++i) {
        const std::string folder = root + "/s" + std::to_string(i / 1000) + "/";
        if (i % 1000 == 0)
            std::filesystem::create_directories(folder);
        std::string content;
        while (content.size() < 300)
            content += (i % 10 == 0) ? gbk : (i % 10 == 1) ? utf8 : "plain words of a small file\n";
        if (rng() % 100 < 3)
            content += std::string(kWord) + "\n";
        std::ofstream(folder + "f" + std::to_string(i) + ".txt", std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    return files;
}

// Find with each file's encoding decided from its bytes against Find that reads every file as
// UTF-8, alternating, best of five each.
void CompareEncodingDecision(const char *what, const std::string &root, const CodePage &names)
{
    const auto run = [&](const Encodings &files, long *rows) {
        const auto s = Clock::now();
        const CommandOutcome out = PrepareFind({root, kWord, "*.txt", false, true}, names, files);
        if (const auto *launch = std::get_if<LaunchData>(&out)) {
            CountingEvents events;
            auto job = MakeJob(launch->inputs, events);
            job->Start();
            job->Join();
            *rows = events.rows;
        }
        return Seconds(s);
    };
    const Encodings perFile(CodePage("GBK"));
    const Encodings utf8Only = Encodings::Forced(CodePage("UTF-8"));
    double decided = 1e9, forced = 1e9;
    long rowsDecided = 0, rowsForced = 0;
    for (int round = 0; round < 5; ++round) {
        decided = std::min(decided, run(perFile, &rowsDecided));
        forced = std::min(forced, run(utf8Only, &rowsForced));
    }
    std::printf("find, %s: encoding per file %.3f s (%ld rows), all UTF-8 %.3f s (%ld rows): cost of the "
                "decision %+.1f%%\n",
                what, decided, rowsDecided, forced, rowsForced, 100.0 * (decided / forced - 1.0));
}

long PeakKiB()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv)
{
    const long files = argc > 1 ? std::atol(argv[1]) : 20000;
    std::string base = argc > 2 ? argv[2] : "/tmp";
    std::string scratch = base + "/quandrel-bench-XXXXXX";
    if (!::mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string tree = scratch + "/tree";
    const CodePage page("UTF-8");

    auto start = Clock::now();
    const Tree t = Build(tree, files);
    std::printf("tree: %ld files, %.1f MB, %zu hold the word, largest file %.1f MB (built in %.1f s)\n", t.files,
                t.bytes / 1e6, t.withWord.size(), t.largest / 1e6, Seconds(start));

    // Warm the page cache once so that every contender reads from memory.
    TimeShell("grep -rlF --include=*.txt " + std::string(kWord) + " " + Quote(tree) + " > /dev/null");

    auto runFind = [&](bool caseSensitive, long *rows) {
        const auto s = Clock::now();
        const CommandOutcome out = PrepareFind({tree, kWord, "*.txt", caseSensitive, true}, page);
        if (const auto *launch = std::get_if<LaunchData>(&out)) {
            CountingEvents events;
            auto job = MakeJob(launch->inputs, events);
            job->Start();
            job->Join();
            *rows = events.rows;
        }
        return Seconds(s);
    };
    double findCase = 1e9, findNoCase = 1e9, grep = 1e9;
    long rows = 0, rowsNoCase = 0;
    for (int round = 0; round < 3; ++round) {
        findCase = std::min(findCase, runFind(true, &rows));
        findNoCase = std::min(findNoCase, runFind(false, &rowsNoCase));
        grep = std::min(grep, TimeShell("grep -rlF --include=*.txt " + std::string(kWord) + " " + Quote(tree) +
                                        " > /dev/null"));
    }
    std::printf("find  (match case, count included): %.3f s, %ld rows\n", findCase, rows);
    std::printf("find  (ignore case, count included): %.3f s, %ld rows\n", findNoCase, rowsNoCase);
    std::printf("grep -rlF --include=*.txt:          %.3f s   ratio find/grep %.2f (ignore case %.2f)\n", grep,
                findCase / grep, findNoCase / grep);

    CompareEncodingDecision("source-like tree", tree, page);
    const std::string small = scratch + "/small";
    BuildSmall(small, 2 * files);
    TimeShell("grep -rlF --include=*.txt " + std::string(kWord) + " " + Quote(small) + " > /dev/null");
    CompareEncodingDecision("many small files", small, page);
    TimeShell("rm -rf " + Quote(small));

    // Replace on fresh copies; sed gets the list of files that hold the word.
    const std::string copy = scratch + "/copy";
    const std::string list = scratch + "/list";
    {
        std::ofstream out(list, std::ios::binary);
        for (const std::string &p : t.withWord)
            out << copy << p.substr(tree.size()) << '\0';
    }
    double replace = 1e9, sed = 1e9;
    long replaceRows = 0, replaceFailures = 0;
    for (int round = 0; round < 2; ++round) {
        TimeShell("rm -rf " + Quote(copy) + " && cp -a " + Quote(tree) + " " + Quote(copy) + " && sync");
        const auto s = Clock::now();
        const CommandOutcome out = PrepareReplace({copy, kWord, "REPLACED", "*.txt", true, false, true}, page);
        if (const auto *launch = std::get_if<LaunchData>(&out)) {
            CountingEvents events;
            auto job = MakeJob(launch->inputs, events);
            job->Start();
            job->Join();
            replaceRows = events.rows;
            replaceFailures = events.failures;
        }
        replace = std::min(replace, Seconds(s));
        TimeShell("rm -rf " + Quote(copy) + " && cp -a " + Quote(tree) + " " + Quote(copy) + " && sync");
        sed = std::min(sed, TimeShell("xargs -0 sed -i s/" + std::string(kWord) + "/REPLACED/g < " + Quote(list)));
    }
    std::printf("replace (match case, count included, no backup): %.3f s, %ld rows, %ld failures\n", replace,
                replaceRows, replaceFailures);
    std::printf("xargs sed -i on the %zu files:                     %.3f s   ratio replace/sed %.2f\n",
                t.withWord.size(), sed, replace / sed);

    const double peakMiB = PeakKiB() / 1024.0;
    const double limitMiB = 2.0 * t.largest / (1 << 20) + 64;
    std::printf("peak memory (ru_maxrss): %.1f MiB; limit 2 x largest file + 64 MiB = %.1f MiB\n", peakMiB, limitMiB);

    TimeShell("rm -rf " + Quote(scratch));
    return 0;
}
