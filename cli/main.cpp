// quandrel-cli: the Replace, Find and Restore commands for scripts and automation. Runs the same
// checks, count and job as the windows and prints each result row as the job reports it.

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/Error.h"
#include "platform/Ini.h"
#include "jobs/Commands.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"

namespace {

using namespace quandrel;

constexpr const char *kHelp = R"(Usage: quandrel-cli COMMAND [OPTIONS]

Commands:
  replace   rewrite every matching file that holds --find, replacing it by --replace
  find      list every matching file that holds --find (every matching file when it is empty)
  restore   list the .mvk backups; copy them back (--restore) and/or delete them (--delete)

Options (the commands that take each; an option a command does not take is an error):
  --folder DIR       all: folder to work in (required)
  --format PATTERN   replace, find: file format such as *.txt (default: replace *.txt, find *.*)
  --find TEXT        replace (required, not empty), find (default: empty, every file listed)
  --replace TEXT     replace (required): the replacement; --replace '' deletes the find text
  --case             replace, find: match letter case (default: ASCII letters in either case)
  --backup           replace: keep a backup NAME.mvk before the first change (default: none;
                     a backup that cannot be made leaves its file unchanged, as a failed row)
  --subfolders       all: walk the folders below too (default: the folder only)
  --keep-line-ends   replace: change only the replaced text and keep every other byte, line
                     breaks included (default: the file is written back with CR LF line ends)
  --durable          replace: wait until the disk holds each backup and rewritten file, so that
                     a power cut leaves every file old or new (default: no; it costs a disk
                     flush per file)
  --restore          restore: copy each backup back over its file (default: no)
  --delete           restore: delete the listed backups afterwards (default: no)
  --encoding auto|NAME
                     replace, find: how each file is read (default auto): a file that starts
                     with a UTF-8 byte-order mark or is valid UTF-8 is UTF-8, any other file is
                     in the legacy code page; NAME (any iconv name) reads every file in that one
  --legacy NAME      all: the legacy code page, also used to show names that are not UTF-8
                     (default: the settings file's [Options] LegacyCodePage, else from the
                     locale: zh_TW/zh_HK BIG5, ja CP932, ko CP949, otherwise GBK, or the
                     locale's own GBK-like code set)
  --threads N        all: files handled at once (default 0: one per core; 1: one after the
                     other); rows come in the same order either way
  --json             all: print rows as JSON lines instead of tab-separated columns (default)
  --help             show this text
  --version          show the version

Each result row is printed as soon as the job reports it, tab-separated:
  number, status (完成/失败), name, extension, folder, date, remark, true path
or with --json as one object per line with the same fields and "encoding" (the file's encoding
as read, empty when it could not be read) and "path_hex" (the path's bytes in hex). Texts are
shown in the locale's character set (JSON: UTF-8); a byte of a name that does not decode shows
as the private-use character U+F700 + byte, and path_hex gives the exact bytes back.
Files that start with a UTF-16 byte-order mark are never searched: they are listed as failed.
A file that cannot be read is listed as failed. The Restore delete pass may print a row again
with the same number when it changes the row's status; the later line holds. A summary goes to
standard error. The job runs to its end even when standard output fails (a closed pipe).

Exit status: 0 every row succeeded; 1 some row failed; 2 refused or bad usage (the message goes
to standard error); 3 standard output failed (every file was still handled); 4 the run ended
early at a limit such as memory (the reason goes to standard error; the rows printed are those
of the files it handled, and the rest were not touched).
)";

struct Options {
    std::string command;
    ReplaceFields replace;
    FindFields find;
    RestoreFields restore;
    std::optional<std::string> format;
    std::optional<std::string> encoding;
    std::optional<std::string> legacy;
    bool json = false;
};

std::string Hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string JsonString(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Tabs and line breaks inside a column would break the line format.
std::string Column(std::string s)
{
    for (char &c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return s;
}

std::string DateText(const std::optional<std::int64_t> &t)
{
    if (!t)
        return {};
    std::time_t tt = static_cast<std::time_t>(*t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Prints rows as they come. Names are shown by the names rule (valid UTF-8 as UTF-8, else the
// legacy code page), in the locale's character set for columns and in UTF-8 for JSON.
class PrintingEvents final : public JobEvents {
public:
    PrintingEvents(const Encodings &names, const CodePage &outPage, bool json)
        : m_job(names), m_out(outPage), m_json(json)
    { }

    void currentFolder(std::string) override { }
    void progressStep() override { ++m_steps; }
    // Room for a row per counted file, taken before the job, so that keeping a row of a file the
    // job has changed does not itself need memory then.
    void Reserve(std::size_t rows)
    {
        try {
            m_rows.reserve(rows);
        } catch (const std::bad_alloc &) {
        }
    }
    void addRow(ResultRow row) override
    {
        m_rows.push_back(std::move(row));
        Print(m_rows.size() - 1);
    }
    void changeRow(RowChange change) override
    {
        if (change.row < 0 || static_cast<std::size_t>(change.row) >= m_rows.size())
            return;
        ResultRow &row = m_rows[static_cast<std::size_t>(change.row)];
        row.success = change.success;
        row.remark = std::move(change.remark);
        Print(static_cast<std::size_t>(change.row));
    }
    void endedEarly(std::string reason) override { m_endedEarly = std::move(reason); }
    void completed() override
    {
        if (!m_outputFailed && std::fflush(stdout) != 0)
            OutputFailed();
    }
    // Why the job stopped before the end of its walk; nullopt when it walked to its end.
    const std::optional<std::string> &EndedEarly() const { return m_endedEarly; }
    bool OutputFailedOnce() const { return m_outputFailed; }

    std::size_t Steps() const { return m_steps; }
    std::size_t Rows() const { return m_rows.size(); }
    std::size_t Failures() const
    {
        std::size_t n = 0;
        for (const ResultRow &r : m_rows)
            n += r.success ? 0 : 1;
        return n;
    }

private:
    std::string Out(std::string_view jobBytes) const
    {
        const std::string utf8 = m_job.DecodeName(jobBytes);
        if (m_json)
            return utf8;
        if (auto bytes = m_out.Encode(utf8))
            return *bytes;
        return utf8;
    }

    void Print(std::size_t index)
    {
        try {
            PrintRow(index);
        } catch (const std::bad_alloc &) {
            PrintBare(m_rows[index], index + 1);
        }
    }

    // A row printed when there is no memory to lay it out: its columns as the job gave them
    // (file-name bytes, the status in UTF-8), written straight out.
    void PrintBare(const ResultRow &r, std::size_t number)
    {
        if (m_outputFailed)
            return;
        std::fprintf(stdout, "%zu\t%s\t", number, r.success ? "完成" : "失败");
        for (const std::string *column : {&r.fileName, &r.extension, &r.folder}) {
            std::fwrite(column->data(), 1, column->size(), stdout);
            std::fputc('\t', stdout);
        }
        std::fputc('\t', stdout);  // no room to lay out the date
        std::fwrite(r.remark.data(), 1, r.remark.size(), stdout);
        std::fputc('\t', stdout);
        std::fwrite(r.truePath.data(), 1, r.truePath.size(), stdout);
        if (std::fputc('\n', stdout) == EOF || std::ferror(stdout))
            m_outputFailed = true;
    }

    void PrintRow(std::size_t index)
    {
        const ResultRow &r = m_rows[index];
        const std::string status = r.success ? "完成" : "失败";
        std::string line;
        if (m_json) {
            line = "{\"number\":" + std::to_string(index + 1) + ",\"status\":" + JsonString(status) +
                   ",\"success\":" + (r.success ? "true" : "false") + ",\"name\":" + JsonString(Out(r.fileName)) +
                   ",\"extension\":" + JsonString(Out(r.extension)) + ",\"folder\":" + JsonString(Out(r.folder)) +
                   ",\"date\":" + JsonString(DateText(r.lastWrite)) + ",\"remark\":" + JsonString(Out(r.remark)) +
                   ",\"path\":" + JsonString(Out(r.truePath)) + ",\"encoding\":" + JsonString(r.encoding) +
                   ",\"path_hex\":\"" + Hex(r.truePath) + "\"}\n";
        } else {
            const std::string statusOut = m_out.Encode(status).value_or(r.success ? "OK" : "FAILED");
            line = std::to_string(index + 1) + "\t" + statusOut + "\t" + Column(Out(r.fileName)) + "\t" +
                   Column(Out(r.extension)) + "\t" + Column(Out(r.folder)) + "\t" + DateText(r.lastWrite) + "\t" +
                   Column(Out(r.remark)) + "\t" + Column(Out(r.truePath)) + "\n";
        }
        if (m_outputFailed)
            return;
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::ferror(stdout))
            OutputFailed();
    }

    // The job has no cancel and goes on; printing stops, and the run ends with status 3.
    void OutputFailed()
    {
        m_outputFailed = true;
        std::cerr << "quandrel-cli: standard output failed (" << std::strerror(errno)
                  << "); the job goes on to its end without printing\n";
    }

    const Encodings &m_job;
    const CodePage &m_out;
    bool m_json;
    std::size_t m_steps = 0;
    bool m_outputFailed = false;              // worker thread only, read after the job has been joined
    std::optional<std::string> m_endedEarly;  // worker thread only, read after the job has been joined
    std::vector<ResultRow> m_rows;            // worker thread only, read after the job has been joined
};

// The option to fix for a refusal of the start commands, told by the field its message names.
std::string OptionOf(const std::string &message)
{
    const auto has = [&message](const char *s) { return message.find(s) != std::string::npos; };
    if (has("无法表示"))
        return "--encoding, --legacy";  // no encoding in use can write the text
    if (has("[*.mvk]类型文件"))
        return "--folder";  // restore: no backups there
    if (has("类型文件"))
        return "--format or --folder";  // the folder holds no file of the format
    if (has("文件夹"))
        return "--folder";
    if (has("文件格式"))
        return "--format";
    if (has("查找和替换的内容"))
        return "--find, --replace";
    if (has("替换的内容"))
        return "--replace";
    if (has("查找的内容"))
        return "--find";
    return "--encoding, --legacy";
}

int Usage(const std::string &message)
{
    std::cerr << "quandrel-cli: " << message << "\nTry 'quandrel-cli --help'.\n";
    return 2;
}

int Run(int argc, char **argv)
{
    // A write past the file-size limit must fail as a write error of that file (EFBIG), not kill
    // the program halfway through a job.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed pipe (| head) must not end the run halfway: the write fails and the job goes on.
    std::signal(SIGPIPE, SIG_IGN);
    std::setlocale(LC_ALL, "");
    std::optional<CodePage> localePage;
    try {
        localePage.emplace(CodePage::FromLocale());
    } catch (const Error &) {
        localePage.emplace("UTF-8");
    }

    Options opt;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("no command given");
    // Arguments come in the locale's character set; the commands take UTF-8.
    auto text = [&](const std::string &arg) { return localePage->Decode(arg); };
    std::string folder, find, replace;
    bool caseSensitive = false, backup = false, subFolders = false, restore = false, del = false, durable = false;
    bool keepLineEnds = false;
    int threads = 0;
    std::vector<std::string> given;  // the options named, for the check against the command
    bool replaceGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::optional<std::string> value;
        if (a.rfind("--", 0) == 0) {
            if (auto eq = a.find('='); eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
            }
        }
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        auto flag = [&](bool &target) {
            if (value)
                return false;
            target = true;
            return true;
        };
        if (a.rfind("--", 0) == 0)
            given.push_back(a);
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (a == "--version") {
            std::cout << "quandrel-cli " << QUANDREL_VERSION << "\n";
            return 0;
        } else if (a == "--folder" || a == "--format" || a == "--find" || a == "--replace" || a == "--encoding" ||
                   a == "--legacy" || a == "--threads") {
            auto v = takeValue();
            if (!v)
                return Usage(a + " needs a value");
            if (a == "--folder")
                folder = text(*v);
            else if (a == "--format")
                opt.format = text(*v);
            else if (a == "--find")
                find = text(*v);
            else if (a == "--replace")
                replace = text(*v), replaceGiven = true;
            else if (a == "--legacy")
                opt.legacy = *v;
            else if (a == "--threads") {
                char *end = nullptr;
                const long n = std::strtol(v->c_str(), &end, 10);
                if (v->empty() || *end != '\0' || n < 0 || n > 64)
                    return Usage("--threads needs a number from 0 to 64");
                threads = static_cast<int>(n);
            } else
                opt.encoding = *v;
        } else if (a == "--case"             ? flag(caseSensitive)
                   : a == "--backup"         ? flag(backup)
                   : a == "--subfolders"     ? flag(subFolders)
                   : a == "--durable"        ? flag(durable)
                   : a == "--keep-line-ends" ? flag(keepLineEnds)
                   : a == "--restore"        ? flag(restore)
                   : a == "--delete"         ? flag(del)
                   : a == "--json"           ? flag(opt.json)
                                             : false) {
        } else if (a.rfind("-", 0) != 0 && opt.command.empty()) {
            opt.command = a;
        } else {
            return Usage("unknown argument '" + args[i] + "'");
        }
    }
    if (opt.command != "replace" && opt.command != "find" && opt.command != "restore")
        return Usage(opt.command.empty() ? "no command given" : "unknown command '" + opt.command + "'");
    const std::vector<std::string> taken =
        opt.command == "replace"
            ? std::vector<std::string>{"--folder", "--format",     "--find",    "--replace",        "--case",
                                       "--backup", "--subfolders", "--durable", "--keep-line-ends", "--encoding",
                                       "--legacy", "--threads",    "--json"}
        : opt.command == "find"
            ? std::vector<std::string>{"--folder",   "--format", "--find",    "--case", "--subfolders",
                                       "--encoding", "--legacy", "--threads", "--json"}
            : std::vector<std::string>{"--folder", "--restore", "--delete", "--subfolders",
                                       "--legacy", "--threads", "--json"};
    for (const std::string &g : given) {
        if (std::find(taken.begin(), taken.end(), g) == taken.end())
            return Usage(g + " has no meaning for " + opt.command);
    }
    // sed and sd make the replacement explicit too: a forgotten one must not delete every match.
    if (opt.command == "replace" && !replaceGiven)
        return Usage("replace needs --replace TEXT (--replace '' deletes the find text)");

    std::optional<Encodings> files;
    if (opt.encoding && *opt.encoding != "auto") {
        try {
            files.emplace(Encodings::Forced(CodePage(*opt.encoding)));
        } catch (const Error &) {
            return Usage("--encoding: unknown encoding '" + *opt.encoding + "'");
        }
    } else {
        const std::string setting = IniReadValue(SettingsFilePath(), kOptionsSection, kLegacyCodePageKey);
        const std::string name = opt.legacy ? *opt.legacy : setting.empty() ? DefaultLegacyCodePage() : setting;
        try {
            files.emplace(CodePage(name));
        } catch (const Error &) {
            if (opt.legacy)
                return Usage("--legacy: unknown code page '" + name + "'");
            return Usage("unknown legacy code page '" + name + "' in " + SettingsFilePath() +
                         " ([Options] LegacyCodePage); fix it or give --legacy");
        }
    }

    CommandOutcome outcome;
    if (opt.command == "replace") {
        // As in the window's single-line fields, a find text never holds a line break when only
        // the replaced bytes may change.
        if (keepLineEnds && find.find_first_of("\r\n") != std::string::npos)
            return Usage("--keep-line-ends: --find may not hold a line break");
        ReplaceFields f{folder,  find,         replace, opt.format.value_or("*.txt"), caseSensitive, backup, subFolders,
                        durable, keepLineEnds, threads};
        outcome = PrepareReplace(f, *localePage, *files);
    } else if (opt.command == "find") {
        FindFields f{folder, find, opt.format.value_or("*.*"), caseSensitive, subFolders, threads};
        outcome = PrepareFind(f, *localePage, *files);
    } else {
        RestoreFields f{folder, restore, del, subFolders, threads};
        outcome = PrepareRestore(f, *localePage, *files);
    }
    auto toLocale = [&](const std::string &utf8) { return localePage->Encode(utf8).value_or(utf8); };
    if (auto *refusal = std::get_if<Refusal>(&outcome)) {
        std::cerr << "quandrel-cli: " << toLocale(refusal->message) << " (" << OptionOf(refusal->message) << ")\n";
        return 2;
    }
    const LaunchData &launch = std::get<LaunchData>(outcome);

    PrintingEvents events(*files, *localePage, opt.json);
    events.Reserve(static_cast<std::size_t>(std::max(0, launch.fileTotal)));
    {
        std::unique_ptr<Job> job = MakeJob(launch.inputs, events);
        try {
            job->Start();
            job->Join();
        } catch (const std::system_error &) {
            job->Execute();  // no thread to be had for the job: it runs on this one
        }
    }
    std::cerr << "quandrel-cli: " << events.Steps() << " files matched (" << launch.fileTotal << " counted), "
              << events.Rows() << " rows, " << events.Failures() << " failures\n";
    if (events.EndedEarly()) {
        std::cerr << "quandrel-cli: the job ended early: " << toLocale(*events.EndedEarly())
                  << "; only the files with a row were handled\n";
        return 4;
    }
    if (events.OutputFailedOnce())
        return 3;
    return events.Failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    // A limit met outside a job (memory for the count, the options...) ends the run with its
    // reason, never with an abort.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::cerr << "quandrel-cli: Out of memory\n";
    } catch (const std::exception &e) {
        std::cerr << "quandrel-cli: " << e.what() << "\n";
    }
    return 4;
}
