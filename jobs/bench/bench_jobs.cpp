// bench_jobs: quandrel-cli against its peers (grep, ripgrep with one and two threads, sed, sd) on
// generated trees shaped like the work people give it: a source-like tree of *.c files, many small
// *.txt files and a few large files. Each contender runs as a whole process, in the same run, warm
// cache, several rounds interleaved; the table gives each median and quandrel's ratio to the
// fastest peer of the row. It also compares the per-file encoding decision with forced UTF-8
// in-process. Not a test: it prints figures, it asserts nothing.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "jobs/Commands.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"

namespace {

using namespace quandrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char *kHelp = R"(Usage: bench_jobs [OPTIONS] [SCRATCH]
  SCRATCH            folder that receives the generated trees (default /tmp); removed afterwards
  --cli PATH         quandrel-cli to time (default: the one next to bench_jobs in the build tree)
  --source N         files of the source-like tree, *.c of 1-12 KiB (default 20000)
  --small N          many small files, *.txt of 1-4 KiB (default 100000)
  --large N          large files without the word (default 3)
  --large-mib M      size of each large file in MiB (default 200)
  --rounds R         timed Find rounds per contender after one warm-up round (default 5)
  --replace-rounds R timed Replace rounds per contender, each on a fresh copy (default 3)
  --threads N        quandrel-cli --threads (default 0: one worker per core)
  --no-encoding      skip the in-process comparison of the encoding decision
Peers that are not installed are reported as missing: apt-get install ripgrep sd.
)";

// The words searched for; the large files never hold theirs.
constexpr const char *kSourceWord = "spin_lock_irqsave";
constexpr const char *kSourceReplacement = "spin_lock_irqsafe";
constexpr const char *kSmallWord = "XYZZYMARK";
constexpr const char *kLargeWord = "bandstorm";

struct Settings {
    std::string scratchBase = "/tmp";
    std::string cli;
    long sourceFiles = 20000, smallFiles = 100000, largeFiles = 3, largeMiB = 200;
    int rounds = 5, replaceRounds = 3, threads = 0;
    bool encoding = true;
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string Quote(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Whether a program is on PATH, so that a missing peer is reported instead of timed as a failure.
bool OnPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string candidate = dirs.substr(from, to - from) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        from = to + 1;
    }
    return false;
}

struct RunResult {
    double seconds = 0;
    long peakKiB = 0;  // the child's own peak, from wait4
    int status = 0;    // exit status, or 128 + signal
};

// Runs argv in folder with its output thrown away, the way hyperfine -N times a whole process.
RunResult Run(const std::vector<std::string> &argv, const std::string &folder)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    RunResult result;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage ru { };
    if (pid < 0 || ::wait4(pid, &status, 0, &ru) < 0) {
        result.status = 127;
        return result;
    }
    result.seconds = Seconds(start);
    result.peakKiB = ru.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> Shell(const std::string &line) { return {"/bin/sh", "-c", line}; }

void MustRun(const std::string &line)
{
    if (std::system(line.c_str()) != 0)
        std::fprintf(stderr, "command failed: %s\n", line.c_str());
}

void WriteFile(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

struct TreeInfo {
    long files = 0, withWord = 0;
    std::uint64_t bytes = 0;
};

// C-like lines; about one file in nine holds the word (as in the kernel's *.c files), some hold it
// in capitals only, so that ignoring case finds more files. Three folder levels, 100 files a leaf.
TreeInfo BuildSource(const std::string &root, long files)
{
    TreeInfo info;
    std::mt19937 rng(12345);
    static const char *types[] = {"int", "unsigned long", "struct device *", "void", "u32", "bool", "size_t"};
    static const char *names[] = {"dev", "priv", "flags", "ret", "len", "buf", "queue", "irq", "node", "entry"};
    static const char *calls[] = {"mutex_lock", "kfree",  "memcpy",     "list_add_tail", "dev_err",
                                  "readl",      "writel", "atomic_inc", "schedule_work", "spin_unlock_irqrestore"};
    std::string content;
    for (long i = 0; i < files; ++i) {
        const std::string folder = root + "/m" + std::to_string(i / 2000) + "/s" + std::to_string(i / 100 % 20) + "/";
        if (i % 100 == 0)
            fs::create_directories(folder);
        const std::size_t size = 1024 + rng() % (11 * 1024);
        content = "// SPDX-License-Identifier: GPL-2.0\n#include <linux/kernel.h>\n\n";
        while (content.size() < size) {
            content += "static ";
            content += types[rng() % 7];
            content += " f" + std::to_string(rng() % 100000) + "(";
            content += names[rng() % 10];
            content += ")\n{\n";
            for (int s = 0, n = 3 + rng() % 6; s < n; ++s) {
                content += "\t";
                content += calls[rng() % 10];
                content += "(";
                content += names[rng() % 10];
                content += ", ";
                content += names[rng() % 10];
                content += ");\n";
            }
            content += "\treturn 0;\n}\n\n";
        }
        const unsigned pick = rng() % 100;
        if (pick < 11) {
            ++info.withWord;
            for (int k = 0, n = 1 + rng() % 3; k < n; ++k) {
                const std::size_t at = content.find('\n', rng() % content.size());
                if (at != std::string::npos)
                    content.insert(at + 1, std::string("\t") + kSourceWord + "(&lock, flags);\n");
            }
        } else if (pick < 13) {
            content.insert(content.size() / 2, "\n/* SPIN_LOCK_IRQSAVE */\n");
        }
        WriteFile(folder + "f" + std::to_string(i) + ".c", content);
        info.bytes += content.size();
        ++info.files;
    }
    return info;
}

// Small files of 1-4 KiB, 1000 a folder; a tenth are Chinese text in GBK, a tenth in UTF-8, so
// that the encoding decision has work to do. One in a hundred holds the word.
TreeInfo BuildSmall(const std::string &root, long files)
{
    TreeInfo info;
    std::mt19937 rng(777);
    const std::string gbk = CodePage("GBK").Encode("设置环境变量以后重新启动程序。\n").value();
    const std::string utf8 = "设置环境变量以后重新启动程序。\n";
    const std::string plain = "plain words of a small file\n";
    std::string content;
    for (long i = 0; i < files; ++i) {
        const std::string folder = root + "/s" + std::to_string(i / 1000) + "/";
        if (i % 1000 == 0)
            fs::create_directories(folder);
        const std::size_t size = 1024 + rng() % (3 * 1024);
        const std::string &line = (i % 10 == 0) ? gbk : (i % 10 == 1) ? utf8 : plain;
        content.clear();
        while (content.size() < size)
            content += line;
        if (rng() % 100 < 1) {
            // At a line start: in the middle of a GBK character the word would not be text.
            content.insert(content.size() / 2 / line.size() * line.size(), std::string(kSmallWord) + "\n");
            ++info.withWord;
        }
        WriteFile(folder + "f" + std::to_string(i) + ".txt", content);
        info.bytes += content.size();
        ++info.files;
    }
    return info;
}

// Large files of word lines without the word: a 1 MiB block written again and again, each time
// with a different first line so that no two MiB are equal.
TreeInfo BuildLarge(const std::string &root, long files, long mib)
{
    TreeInfo info;
    fs::create_directories(root);
    std::mt19937 rng(4242);
    static const char *words[] = {"alpha",   "beta", "gamma",   "delta", "text",  "file",   "folder", "line",
                                  "replace", "find", "restore", "order", "value", "number", "storm"};
    std::string block;
    while (block.size() < (1u << 20)) {
        for (int w = 0; w < 10; ++w) {
            block += words[rng() % 15];
            block += ' ';
        }
        block += '\n';
    }
    block.resize(1u << 20);
    block.back() = '\n';
    for (long f = 0; f < files; ++f) {
        std::ofstream out(root + "/big" + std::to_string(f) + ".txt", std::ios::binary);
        for (long m = 0; m < mib; ++m) {
            const std::string mark = "block " + std::to_string(f) + "." + std::to_string(m) + " ";
            std::copy(mark.begin(), mark.end(), block.begin());
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        info.bytes += static_cast<std::uint64_t>(mib) << 20;
        ++info.files;
    }
    return info;
}

// One timed command of a row; an empty argv marks a peer that is not installed.
struct Contender {
    std::string column;             // the table column it fills
    std::vector<std::string> argv;  // empty: missing
    std::string missing;            // which program is missing
    std::vector<double> times;
    long peakKiB = 0;
    int badStatus = 0;  // an exit status that says the command did not run
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Row {
    std::string name, target;
    std::vector<Contender> peers;
    Contender quandrel;
};

Contender Peer(const std::string &column, const std::vector<std::string> &needs, std::vector<std::string> argv)
{
    Contender c{column, std::move(argv), {}, {}, 0, 0};
    for (const std::string &program : needs) {
        if (!OnPath(program)) {
            c.missing = program;
            c.argv.clear();
            break;
        }
    }
    return c;
}

void Time(Contender &c, const std::string &folder, bool timed)
{
    if (c.argv.empty())
        return;
    const RunResult r = Run(c.argv, folder);
    // grep and rg exit 1 when nothing matches, quandrel-cli when a row failed; 2 and up is an error.
    if (r.status >= 2 && !c.badStatus)
        c.badStatus = r.status;
    if (timed) {
        c.times.push_back(r.seconds);
        c.peakKiB = std::max(c.peakKiB, r.peakKiB);
    }
}

// Find rows: each round runs every contender once, so that drift hits them all alike.
void TimeFind(Row &row, const std::string &folder, int rounds)
{
    std::fprintf(stderr, "timing: %s\n", row.name.c_str());
    const auto start = Clock::now();
    for (int round = 0; round <= rounds; ++round) {
        for (Contender &p : row.peers)
            Time(p, folder, round > 0);
        Time(row.quandrel, folder, round > 0);
    }
    std::fprintf(stderr, "  %.1f s\n", Seconds(start));
}

// Replace rows: each contender starts every round from a fresh copy of the tree, made before the
// clock starts. The copy is not flushed and is deleted right after the run: on a disk mounted with
// discard, deleting files that reached the disk costs milliseconds each. The copy was just
// written, so the page cache is warm without a warm-up round.
void TimeReplace(Row &row, const std::string &tree, const std::string &copy, int rounds)
{
    std::fprintf(stderr, "timing: %s\n", row.name.c_str());
    const auto start = Clock::now();
    std::vector<Contender *> all;
    for (Contender &p : row.peers)
        all.push_back(&p);
    all.push_back(&row.quandrel);
    for (int round = 0; round < rounds; ++round) {
        for (Contender *c : all) {
            if (c->argv.empty())
                continue;
            MustRun("cp -a " + Quote(tree) + " " + Quote(copy));
            Time(*c, copy, true);
            MustRun("rm -rf " + Quote(copy));
        }
    }
    std::fprintf(stderr, "  %.1f s\n", Seconds(start));
}

// The run journal's cost: the same Replace with its journal (hard links into a store on the same
// file system) and without (UndoRuns=0), each on a fresh copy, and the undo of the journaled run
// against that Replace. Whole processes, medians.
void TimeJournal(const std::string &tree, const std::string &scratch, const std::vector<std::string> &replaceCli,
                 const std::string &cli, const std::string &threads, int rounds)
{
    std::fprintf(stderr, "timing: the run journal and undo\n");
    const std::string on = scratch + "/config-on", off = scratch + "/config-off", state = scratch + "/state";
    const std::string copy = scratch + "/copy";
    fs::create_directories(on);
    fs::create_directories(off);
    WriteFile(off + "/Morvane.ini", "[Options]\r\nUndoRuns=0\r\n");
    const auto in = [&](const std::string &config, std::vector<std::string> argv) {
        std::vector<std::string> env{"env", "XDG_CONFIG_HOME=" + config, "XDG_STATE_HOME=" + state};
        env.insert(env.end(), argv.begin(), argv.end());
        return env;
    };
    std::vector<double> journal, none, undo;
    int badStatus = 0;
    const auto timed = [&](std::vector<double> &times, const std::vector<std::string> &argv) {
        const RunResult r = Run(argv, copy);
        badStatus = r.status >= 2 ? r.status : badStatus;
        times.push_back(r.seconds);
    };
    for (int round = 0; round < rounds; ++round) {
        MustRun("cp -a " + Quote(tree) + " " + Quote(copy));
        timed(none, in(off, replaceCli));
        MustRun("rm -rf " + Quote(copy));
        MustRun("cp -a " + Quote(tree) + " " + Quote(copy));
        timed(journal, in(on, replaceCli));
        timed(undo, in(on, {cli, "undo", "--threads", threads}));
        MustRun("rm -rf " + Quote(copy));
    }
    std::printf("replace with its journal %.3f s, without %.3f s: journal cost %+.1f%% (target <= +10%%); undo of "
                "that run %.3f s, %.2fx the replace (target <= 1.0x)%s\n",
                Median(journal), Median(none), 100.0 * (Median(journal) / Median(none) - 1.0), Median(undo),
                Median(undo) / Median(journal), badStatus ? " (a run failed)" : "");
}

// Counts what a job reports; a window would queue the same events.
class CountingEvents final : public JobEvents {
public:
    void currentFolder(std::string) override { }
    void progressStep() override { }
    void addRow(ResultRow) override { ++rows; }
    void changeRow(RowChange) override { }
    void completed() override { }
    long rows = 0;
};

// Find with each file's encoding decided from its bytes against Find that reads every file as
// UTF-8, alternating in this process, best of three each.
void CompareEncodingDecision(const char *what, const std::string &root, const char *word, const char *format,
                             int threads)
{
    const CodePage names("UTF-8");
    const auto run = [&](const Encodings &files, long *rows) {
        const auto s = Clock::now();
        const CommandOutcome out = PrepareFind({root, word, format, false, true, threads}, names, files);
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
    for (int round = 0; round < 3; ++round) {
        decided = std::min(decided, run(perFile, &rowsDecided));
        forced = std::min(forced, run(utf8Only, &rowsForced));
    }
    std::printf("find in-process, %s: encoding per file %.3f s (%ld rows), all UTF-8 %.3f s (%ld rows): cost of "
                "the decision %+.1f%%\n",
                what, decided, rowsDecided, forced, rowsForced, 100.0 * (decided / forced - 1.0));
}

std::string Cell(const Contender *c)
{
    if (!c)
        return "";
    if (c->argv.empty())
        return "missing " + c->missing;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f s%s", Median(c->times), c->badStatus ? " (error)" : "");
    return buf;
}

void PrintTable(const std::vector<Row> &rows)
{
    const std::vector<std::string> columns = {"grep",       "rg -j1",  "rg -j2", "sed -i",
                                              "sed -i.mvk", "rg + sd", "replace"};
    std::printf("\n| Row | ");
    for (const std::string &c : columns)
        std::printf("%s | ", c.c_str());
    std::printf("quandrel-cli | peak RSS | x fastest peer | target |\n|---|");
    for (std::size_t i = 0; i <= columns.size() + 4 - 1; ++i)
        std::printf("---|");
    std::printf("\n");
    for (const Row &row : rows) {
        std::printf("| %s | ", row.name.c_str());
        const Contender *fastest = nullptr;
        for (const Contender &p : row.peers) {
            if (!p.argv.empty() && !p.badStatus && !p.times.empty() &&
                (!fastest || Median(p.times) < Median(fastest->times)))
                fastest = &p;
        }
        for (const std::string &column : columns) {
            const Contender *found = nullptr;
            for (const Contender &p : row.peers)
                if (p.column == column)
                    found = &p;
            const std::string cell = Cell(found);
            std::printf(found == fastest && fastest ? "**%s** | " : "%s | ", cell.c_str());
        }
        std::printf("%s | %.0f MiB | ", Cell(&row.quandrel).c_str(), row.quandrel.peakKiB / 1024.0);
        if (fastest && !row.quandrel.times.empty())
            std::printf("%.2fx %s | ", Median(row.quandrel.times) / Median(fastest->times), fastest->column.c_str());
        else
            std::printf("n/a | ");
        std::printf("%s |\n", row.target.c_str());
    }
}

std::optional<Settings> Parse(int argc, char **argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto number = [&](long *out) {
            if (i + 1 >= argc)
                return false;
            char *end = nullptr;
            *out = std::strtol(argv[++i], &end, 10);
            return *end == '\0' && *out >= 0;
        };
        long n = 0;
        if (a == "--cli" && i + 1 < argc)
            s.cli = argv[++i];
        else if (a == "--source" && number(&n) && n > 0)
            s.sourceFiles = n;
        else if (a == "--small" && number(&n) && n > 0)
            s.smallFiles = n;
        else if (a == "--large" && number(&n))
            s.largeFiles = n;
        else if (a == "--large-mib" && number(&n) && n > 0)
            s.largeMiB = n;
        else if (a == "--rounds" && number(&n) && n > 0)
            s.rounds = static_cast<int>(n);
        else if (a == "--replace-rounds" && number(&n) && n > 0)
            s.replaceRounds = static_cast<int>(n);
        else if (a == "--threads" && number(&n) && n <= 64)
            s.threads = static_cast<int>(n);
        else if (a == "--no-encoding")
            s.encoding = false;
        else if (!a.empty() && a[0] != '-')
            s.scratchBase = a;
        else
            return std::nullopt;
    }
    if (s.cli.empty()) {
        // The build tree puts bench_jobs in build/jobs/bench_jobs and quandrel-cli in build/cli/.
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        s.cli = (ec ? fs::path(argv[0]) : self).parent_path().parent_path() / "cli" / "quandrel-cli";
    }
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::optional<Settings> parsed = Parse(argc, argv);
    if (!parsed) {
        std::fputs(kHelp, stderr);
        return 2;
    }
    const Settings &set = *parsed;
    if (::access(set.cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "quandrel-cli not found at %s (give it with --cli)\n", set.cli.c_str());
        return 2;
    }
    std::string scratch = set.scratchBase + "/quandrel-bench-XXXXXX";
    if (!::mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // Byte-wise matching for the peers, as the side-by-side script runs them.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // Claims and run journals of the timed runs go with the scratch folder, not to the user's.
    ::setenv("XDG_STATE_HOME", (scratch + "/state-rows").c_str(), 1);
    const std::string source = scratch + "/source", small = scratch + "/small", large = scratch + "/large";

    auto start = Clock::now();
    const TreeInfo s = BuildSource(source, set.sourceFiles);
    std::printf("source-like tree: %ld *.c files, %.1f MB, %ld hold %s (built in %.1f s)\n", s.files, s.bytes / 1e6,
                s.withWord, kSourceWord, Seconds(start));
    start = Clock::now();
    const TreeInfo m = BuildSmall(small, set.smallFiles);
    std::printf("many small files: %ld *.txt files, %.1f MB, %ld hold %s (built in %.1f s)\n", m.files, m.bytes / 1e6,
                m.withWord, kSmallWord, Seconds(start));
    start = Clock::now();
    const TreeInfo l = BuildLarge(large, set.largeFiles, set.largeMiB);
    std::printf("large files: %ld *.txt files of %ld MiB, none holds %s (built in %.1f s)\n", l.files, set.largeMiB,
                kLargeWord, Seconds(start));
    std::printf("quandrel-cli: %s --threads %d; medians of whole processes: Find %d rounds after a warm-up, "
                "Replace %d rounds\n",
                set.cli.c_str(), set.threads, set.rounds, set.replaceRounds);
    std::fflush(stdout);
    MustRun("sync");

    const std::string threads = std::to_string(set.threads);
    const auto findRow = [&](std::string name, std::string target, const char *word, const char *format,
                             bool ignoreCase) {
        const std::string glob = std::string("--include=") + format;
        Row row{std::move(name), std::move(target), {}, {}};
        const std::string grepFlags = ignoreCase ? "-rliF" : "-rlF";
        const std::string rgFlags = ignoreCase ? "-li" : "-l";
        row.peers.push_back(Peer("grep", {"grep"}, {"grep", grepFlags, glob, word, "."}));
        row.peers.push_back(Peer("rg -j1", {"rg"}, {"rg", rgFlags, "-j1", "-g", format, "-F", word, "."}));
        row.peers.push_back(Peer("rg -j2", {"rg"}, {"rg", rgFlags, "-j2", "-g", format, "-F", word, "."}));
        row.quandrel = Contender{"quandrel-cli",
                                 {set.cli, "find", "--folder", ".", "--format", format, "--find", word, "--subfolders",
                                  "--threads", threads},
                                 {},
                                 {},
                                 0,
                                 0};
        if (!ignoreCase)
            row.quandrel.argv.push_back("--case");
        return row;
    };

    // A regular expression: ripgrep's own engine against quandrel-cli --regex (PCRE2 with its JIT).
    const auto regexFindRow = [&](std::string name, std::string target, const char *pattern) {
        Row row{std::move(name), std::move(target), {}, {}};
        row.peers.push_back(Peer("grep", {"grep"}, {"grep", "-rlP", "--include=*.c", pattern, "."}));
        row.peers.push_back(Peer("rg -j1", {"rg"}, {"rg", "-l", "-j1", "-g", "*.c", pattern, "."}));
        row.peers.push_back(Peer("rg -j2", {"rg"}, {"rg", "-l", "-j2", "-g", "*.c", pattern, "."}));
        row.quandrel = Contender{"quandrel-cli",
                                 {set.cli, "find", "--folder", ".", "--format", "*.c", "--find", pattern,
                                  "--subfolders", "--threads", threads, "--regex", "--case"},
                                 {},
                                 {},
                                 0,
                                 0};
        return row;
    };

    std::vector<Row> rows;
    rows.push_back(
        regexFindRow("Find --regex alternation, source-like tree", "<= 1.0x rg -j2", "spin_lock_irq(save|restore)"));
    TimeFind(rows.back(), source, set.rounds);
    rows.push_back(regexFindRow("Find --regex word class, source-like tree", "<= 1.2x rg -j2", R"(\w+_irqsave\()"));
    TimeFind(rows.back(), source, set.rounds);
    rows.push_back(findRow("Find, source-like tree", "<= 1.0x rg -j2", kSourceWord, "*.c", false));
    TimeFind(rows.back(), source, set.rounds);
    rows.push_back(findRow("Find ignoring case, source-like tree", "<= 1.0x rg -j2", kSourceWord, "*.c", true));
    TimeFind(rows.back(), source, set.rounds);
    rows.push_back(findRow("Find, many small files", "<= 1.0x rg -j2", kSmallWord, "*.txt", false));
    TimeFind(rows.back(), small, set.rounds);
    if (set.largeFiles > 0) {
        rows.push_back(
            findRow("Find, large files (no match)", "<= 1.5x rg -j2, ahead of grep", kLargeWord, "*.txt", false));
        TimeFind(rows.back(), large, set.rounds);
    }
    MustRun("rm -rf " + Quote(large));

    // Lines out: every contender writes them into a file (grep ends at its first match when its
    // output is /dev/null), by the same shell.
    const std::string linesOut = " > " + Quote(scratch + "/lines.out");
    const auto toFile = [&](const std::vector<std::string> &argv) {
        std::string line;
        for (const std::string &a : argv)
            line += (line.empty() ? "" : " ") + Quote(a);
        return Shell(line + linesOut);
    };
    const auto linesRow = [&](std::string name, std::string target, std::vector<std::string> pattern,
                              std::vector<std::string> ours) {
        Row row{std::move(name), std::move(target), {}, {}};
        std::vector<std::string> grep{"grep", "-rn", "--include=*.c"}, rg1{"rg", "-n", "-j1", "-g", "*.c"};
        grep.insert(grep.end(), pattern.begin(), pattern.end());
        rg1.insert(rg1.end(), pattern.begin(), pattern.end());
        std::vector<std::string> rg2 = rg1;
        rg2[2] = "-j2";
        for (auto *argv : {&grep, &rg1, &rg2})
            argv->push_back(".");
        row.peers.push_back(Peer("grep", {"grep"}, toFile(grep)));
        row.peers.push_back(Peer("rg -j1", {"rg"}, toFile(rg1)));
        row.peers.push_back(Peer("rg -j2", {"rg"}, toFile(rg2)));
        std::vector<std::string> argv{set.cli,        "find", "--folder",  ".", "--format", "*.c",
                                      "--subfolders", "--case", "--threads", threads, "--lines"};
        argv.insert(argv.end(), ours.begin(), ours.end());
        row.quandrel = Contender{"quandrel-cli", toFile(argv), {}, {}, 0, 0};
        return row;
    };
    rows.push_back(linesRow("Find --lines, source-like tree", "<= 1.0x rg -j2", {"-F", kSourceWord},
                            {"--find", kSourceWord}));
    TimeFind(rows.back(), source, set.rounds);
    rows.push_back(linesRow("Find --lines --regex, source-like tree", "<= 1.0x rg -j2",
                            {"spin_lock_irq(save|restore)"}, {"--find", "spin_lock_irq(save|restore)", "--regex"}));
    TimeFind(rows.back(), source, set.rounds);

    // Replace in the source-like tree: the peers get the list of files that hold the word from
    // grep or rg, as a person would write it; quandrel walks the whole tree.
    const std::string w = kSourceWord, r = kSourceReplacement;
    const std::string grepList = "grep -rlZF --include='*.c' " + w + " . | xargs -0 ";
    const std::string sedScript = "s/" + w + "/" + r + "/g";
    const std::vector<std::string> replaceCli = {set.cli,        "replace", "--folder",  ".",         "--format",
                                                 "*.c",          "--find",  w,           "--replace", r,
                                                 "--subfolders", "--case",  "--threads", threads};
    Row plain{"Replace without backups, source-like tree", "<= 1.0x fastest of sed -i, rg + sd", {}, {}};
    plain.peers.push_back(Peer("sed -i", {"grep", "xargs", "sed"}, Shell(grepList + "sed -i " + sedScript)));
    plain.peers.push_back(Peer("rg + sd", {"rg", "xargs", "sd"},
                               Shell("rg -l0 -j2 -g '*.c' -F " + w + " . | xargs -0 sd -s " + w + " " + r)));
    plain.quandrel = Contender{"quandrel-cli", replaceCli, {}, {}, 0, 0};
    Row backups{"Replace with backups, source-like tree", "<= 1.0x sed -i.mvk", {}, {}};
    backups.peers.push_back(Peer("sed -i.mvk", {"grep", "xargs", "sed"}, Shell(grepList + "sed -i.mvk " + sedScript)));
    backups.quandrel = Contender{"quandrel-cli", replaceCli, {}, {}, 0, 0};
    backups.quandrel.argv.push_back("--backup");
    Row regex{"Replace --regex with a group, source-like tree", "<= 1.0x rg + sd", {}, {}};
    regex.peers.push_back(
        Peer("rg + sd", {"rg", "xargs", "sd"},
             Shell(R"(rg -l0 -j2 -g '*.c' '\w+_irqsave\(' . | xargs -0 sd '(\w+)_irqsave\(' '${1}_irqsafe(')")));
    regex.quandrel = Contender{"quandrel-cli", replaceCli, {}, {}, 0, 0};
    regex.quandrel.argv[7] = R"((\w+)_irqsave\()";
    regex.quandrel.argv[9] = "${1}_irqsafe(";
    regex.quandrel.argv.push_back("--regex");
    // The preview writes nothing and prints every change: against the same Replace (each on a
    // fresh copy, like it) and ripgrep's own view of a replacement, both into a file.
    Row preview{"Replace --preview, source-like tree", "<= 1.0x the replace; rg -n -j2 --replace", {}, {}};
    std::vector<std::string> previewCli = replaceCli;
    previewCli.push_back("--preview");
    preview.peers.push_back(Peer("rg -j2", {"rg"}, toFile({"rg", "-n", "-j2", "-g", "*.c", "-F", "--replace", r, w, "."})));
    preview.peers.push_back(Peer("replace", {}, toFile(replaceCli)));
    preview.quandrel = Contender{"quandrel-cli", toFile(previewCli), {}, {}, 0, 0};
    const std::string copy = scratch + "/copy";
    rows.push_back(std::move(preview));
    TimeReplace(rows.back(), source, copy, set.replaceRounds);
    rows.push_back(std::move(regex));
    TimeReplace(rows.back(), source, copy, set.replaceRounds);
    rows.push_back(std::move(plain));
    TimeReplace(rows.back(), source, copy, set.replaceRounds);
    rows.push_back(std::move(backups));
    TimeReplace(rows.back(), source, copy, set.replaceRounds);

    TimeJournal(source, scratch, replaceCli, set.cli, threads, std::max(set.replaceRounds, 5));

    if (set.encoding) {
        CompareEncodingDecision("source-like tree", source, kSourceWord, "*.c", set.threads);
        CompareEncodingDecision("many small files", small, kSmallWord, "*.txt", set.threads);
    }

    PrintTable(rows);
    for (const Row &row : rows) {
        for (const Contender *c : {&row.quandrel}) {
            if (c->badStatus)
                std::printf("note: %s, quandrel-cli exited with status %d\n", row.name.c_str(), c->badStatus);
        }
        for (const Contender &p : row.peers)
            if (p.badStatus)
                std::printf("note: %s, %s exited with status %d\n", row.name.c_str(), p.column.c_str(), p.badStatus);
    }
    std::fflush(stdout);
    // Slow on a disk mounted with discard (milliseconds a file), so it comes after the table.
    std::fprintf(stderr, "removing %s\n", scratch.c_str());
    MustRun("rm -rf " + Quote(scratch));
    return 0;
}
