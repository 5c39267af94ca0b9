// quandrel-cli: the Replace, Find and Restore commands for scripts and automation. Runs the same
// checks, count and job as the windows and prints each result row as the job reports it.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/OnlyList.h"
#include "cli/Printing.h"
#include "cli/Runs.h"
#include "cli/ShortOptions.h"
#include "cli/StopSignals.h"
#include "common/Error.h"
#include "engine/RegexMatcher.h"
#include "jobs/Commands.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"
#include "platform/RunStore.h"

namespace {

using namespace quandrel;
using cli::ClosedPipe;
using cli::PrintingEvents;

// The exit statuses listed here are the ones Usage, Refuse, PrintText, RunJob and main return
// below.
constexpr const char *kHelp = R"(Usage: quandrel-cli COMMAND [OPTIONS]

Commands:
  replace   rewrite every matching file that holds --find, replacing it by --replace
  find      list every matching file that holds --find (every matching file when it is empty)
  restore   list the .mvk backups; copy them back (--restore) and/or delete them (--delete)
  runs      list the Replace runs kept for undo: id, start, folder, find and replace texts,
            files, how the run ended (完成/已停止/未完成/进行中), undone or not
            (已撤销/部分撤销/未撤销); runs --delete ID and runs --delete-all remove a run's kept
            content (or every run's) for good
  undo [ID] take back the last run not yet undone, or run ID: each file that still holds what
            the run wrote gets its old content back; a file changed or removed since is refused
            and left as it is. Exit 1 when there is nothing to undo (none left, or ID is undone)

Options (the commands that take each; an option a command does not take is an error):
  --folder DIR       replace, find, restore: folder to work in (required)
  --format PATTERN   replace, find: file format such as *.txt (default: replace *.txt, find *.*),
                     or a list of name patterns separated by ";" or ",": "*.c; *.h", with "!"
                     before a pattern that excludes ("*.c;!*_test.c"); see "Which files" below
  --find TEXT        replace (required, not empty), find (default: empty, every file listed);
                     it cannot hold a line break
  --find-file FILE   replace, find: read the text to find from FILE (- for standard input, which
                     only one option may read); one final line break is dropped, and a text that
                     still holds one is refused as --find is (a --regex names line breaks in its
                     own syntax). Not together with --find
  --replace TEXT     replace (required): the replacement; --replace '' deletes the find text
  -s, --case         replace, find: match letter case (default: ASCII letters in either case;
                     with --regex, letters of every script in either case, by Unicode)
  -i, --ignore-case  replace, find: letters in either case, the default, named
  --regex            replace, find: --find is a regular expression (PCRE2, Perl syntax) and
                     --replace its replacement; see "Regular expressions" below
  -w, --word         replace, find: a match counts only as a whole word: the characters before
                     and after it are no letters, digits or "_" (Unicode, in the file's own
                     encoding); with --find as text or as a regular expression
  --backup           replace: keep a backup NAME.mvk before the first change (default: none;
                     a backup that cannot be made leaves its file unchanged, as a failed row)
  --subfolders       replace, find, restore: walk the folders below too (default: the folder
                     only)
  --crlf             replace: write each changed file back with CR LF at the end of every line,
                     a final one included (default: only the replaced text changes and every
                     other byte stays, line breaks included)
  --keep-line-ends   replace: the default, named: keep each file's line breaks
  --preview          replace: write nothing; print each change as a unified diff in the file's
                     own bytes (paths a/NAME, b/NAME below --folder): `patch -p1` in the folder
                     makes exactly the change the replace would make. Failed rows go to standard
                     error. With --json: the rows, status "待替换" for each file that would change,
                     each with "changes": [{"line", "before", "after"}] in UTF-8
  --durable          replace: wait until the disk holds each backup and rewritten file, so that
                     a power cut leaves every file old or new (default: no; it costs a disk
                     flush per file)
  --no-undo          replace: keep nothing for undo (no journal, no copy of the old text)
  --no-claim         replace, restore, undo: go on where the folder cannot be claimed (a state
                     folder that cannot be written, a file system that refuses locks); without
                     it such a run is refused (exit 2). A folder another job holds is refused
                     all the same
  --restore          restore: copy each backup back over its file (default: no)
  --delete           restore, runs: restore --delete deletes the listed backups afterwards
                     (default: no); runs --delete ID removes run ID and the old content it keeps
  --delete-all       runs: remove every run and the old content they keep
  --encoding auto|NAME
                     replace, find: how each file is read (default auto): a file that starts
                     with a UTF-8 byte-order mark or is valid UTF-8 is UTF-8, any other file is
                     in the legacy code page; one valid in neither is read in the one that
                     leaves fewer bytes undecoded (the legacy page on a tie), its encoding
                     then ends in (含无效字节), and those bytes are kept as they are; NAME
                     (any iconv name) reads every file in that one
  --legacy NAME      all: the legacy code page, also used to show names that are not UTF-8
                     (default: the settings file's [Options] LegacyCodePage, else from the
                     locale: zh_TW/zh_HK BIG5, ja CP932, ko CP949, otherwise GBK, or the
                     locale's own GBK-like code set)
  --threads N        all but runs: files handled at once (default 0: one per core; 1: one after the
                     other); rows come in the same order either way
  --json             all: print rows (runs: runs) as JSON lines instead of tab-separated columns (default)
  --count            find: each row also gets its file's number of matches (the file is then read
                     whole): a ninth column, or "count" in JSON. Replace rows always carry the
                     number of matches replaced (or, with --preview, to be replaced) in JSON
  -n, --lines        find: print every line that holds a match as PATH:LINE:TEXT in UTF-8 (as
                     rg -n does; a byte that is no character shows as U+FFFD, a file with NUL
                     bytes as "PATH: binary file matches") instead of the rows; failed rows go
                     to standard error. With --json each row gets "lines": [{"line", "text"}]
  --color=WHEN       find: colour --lines as rg does (path, line number, match): auto (the
                     default: only when standard output is a terminal), always or never
  -l, --files-with-matches
                     find: print only the true path of each file listed, its bytes as they are,
                     one a line (NUL-terminated with --null), as --only reads them back; failed
                     rows go to standard error. Not with --lines, --count or --json
  --only LIST        replace, find, restore: take only the files named in LIST (a file, a pipe
                     such as <(...), or - for standard input), one path a line, absolute or
                     relative: to --folder when it is absolute, else to the current directory,
                     as find prints names (find's names go back into --only as they are);
                     nothing else is walked.
                     A listed file outside the folder, not of the format or named twice gets a
                     failed row; so does one that is missing, when the job comes to it
  --null             replace, find, restore with --only: the paths in LIST end with NUL bytes
                     instead of line breaks; find with -l: the paths printed end with NUL bytes
  --exclude LIST     replace, find, restore: names of files and folders to pass over,
                     separated by ";" or ","; a name ending in "/" is a folder ("build/;
                     node_modules/; *.min.js"); an excluded folder is never entered
  --include-vcs      replace, find, restore: also enter version-control folders (.git, .hg,
                     .svn, .bzr, _darcs, CVS), which are passed over by default
  --gitignore        replace, find, restore: pass over what git ignores (every .gitignore,
                     .git/info/exclude, core.excludesFile), inside a git repository
  --no-hidden        replace, find, restore: pass over names that begin with "." (default: taken)
  --help             show this text
  --version          show the version

Which files:
  A list in --format (or --exclude) is read as name patterns: "*" any run of characters,
  "?" one character, "[a-z]" one of a set ("[!...]" none of it), ASCII letters in either case;
  "*.*" is every file. One pattern without ";" or "," keeps its own reading: "*.EXT", the
  extension compared in either ASCII case.

Regular expressions (--regex):
  Each file is matched in its own encoding's characters: UTF-8 files as they are, legacy ones
  (GBK, Big5, CP932...) decoded first, so a match never begins or ends inside a character.
  Bytes that are no character match nothing, not even . or [\s\S], and are kept as they are.
  ^ and $ match at the start and end of every line (CR LF, CR and LF end lines); . does not
  match a line break; a pattern matches one only where it names it (\n, \R, \s, [\s\S]...).
  Without --case, letters match in either case by Unicode (\w, \d, \b are Unicode too).
  The replacement takes $1..$99 and ${1}, ${name}, $$ for a "$", and \n \r \t \\ for a
  line feed, carriage return, tab and backslash; a group that matched nothing gives "".
  Empty matches count as in sed: ^ inserts at the start of every line and x* between
  characters, except right after the previous match and after a file's final line break.
  Without --crlf the file's own line breaks are matched; with it the match is made the same
  way, then every line is written with CR LF. A pattern or replacement that is wrong is refused
  (exit 2) with 查找的正则表达式有误: MESSAGE (位置 N) (--find), the library's message and byte
  offset, or 替换的内容有误: ... (--replace); \C (one byte of a character) is refused. A file
  that needs more matching than the limits allow is a failed row, remark 正则表达式匹配超出限制,
  文件未修改., and is left unchanged; the other files are handled. UTF-16 and UTF-32 files
  are listed as failed, as without --regex.

Each result row is printed as soon as the job reports it, tab-separated:
  number, status (完成/失败), name, extension, folder, date, remark, true path
where a tab, line feed, carriage return or backslash inside a column is written as \t, \n, \r
or \\, so that each row is one line; or with --json as one object per line with the same
fields and "encoding" (the file's encoding as read, empty when it could not be read) and
"path_hex" (the path's bytes in hex). Texts are shown in the locale's character set (JSON:
UTF-8); a byte of a name that does not decode shows as the private-use character U+F700 + byte,
and path_hex gives the exact bytes back. --find and --replace are read in the locale's
character set: a text with a byte that is no character of it is refused (exit 2).
Files that start with a UTF-16 or UTF-32 byte-order mark are searched and rewritten in that
encoding (one that is no valid text of it is listed as failed). A file that cannot be read is listed as failed. The Restore delete pass may print a row
again with the same number when it changes the row's status; the later line holds. A summary
goes to standard error.

When standard output is closed (| head), find stops at once and quietly; replace and restore run
to their end without printing, so that no tree is left half done. Any other failure of standard
output: the job runs to its end without printing.

What undo keeps: every replace (unless --no-undo) keeps the old content of each file it
rewrites, so that `undo` can put it back: the file's .mvk backup when the run made one, else
the old file itself (a hard link, or a copy on another file system) in
$XDG_STATE_HOME/quandrel/runs/ (default ~/.local/state/quandrel/runs/), readable by you alone.
The last 20 runs and at most 2 GiB on disk are kept ([Options] UndoRuns and UndoMaxMiB in
~/.config/Morvane.ini); older runs go first. A text you replaced to remove it (a password, a
key) therefore stays there until the run is removed: use --no-undo, or runs --delete ID.

Exit status of find (as grep's):
  0  some file listed and no row failed (stopped by a closed pipe: no failed row printed)
  1  nothing listed: no file holds the text, or the folder holds no file of the format
  2  some row failed, or refused or bad usage

Exit status of replace, restore, runs and undo:
  0  every row succeeded
  1  some row failed
  1  nothing to do: the folder holds no file of the format (restore: no backup)
  1  --help or --version could not be written
  2  refused or bad usage, an option given twice included (the message goes to standard error)
  3  standard output failed (replace, restore: a closed pipe too); every file was still handled
  4  the run ended early at a limit such as memory (the reason goes to standard error; the rows
     printed are those of the files it handled, and the rest were not touched)
  130, 143
     stopped by SIGINT (Ctrl+C) or SIGTERM while the job ran: the files in hand were finished,
     none was left half done, no other was started (restore: no backup deleted after the
     stop); the rows of the files handled are printed, then the summary
)";

// What the arguments ask for. Texts are UTF-8 (arguments come in the locale's character set).
struct Options {
    // Set by the first argument that does not start with a dash; empty when there is none.
    std::string command;
    // Names are stored without their =VALUE part, and only for arguments starting with "--" after
    // short letters are expanded, so "-s --case" counts as --case given twice.
    std::vector<std::string> given;  // the options named, each once, for the check against the command
    std::string folder, find, replace;
    // Unset means not given, which lets Prepare pick a default for each command. legacy and only
    // keep the argument's bytes, while format is decoded from the locale.
    std::optional<std::string> format, encoding, legacy, only;
    bool null = false;          // --only's list is NUL-separated
    bool replaceGiven = false;  // --replace '' deletes the find text; no --replace at all is refused
    bool caseSensitive = false, backup = false, subFolders = false, durable = false, preview = false;
    bool regex = false;
    bool word = false;  // -w, --word
    std::optional<std::string> exclude;
    bool includeVcs = false, gitignore = false, noHidden = false;
    bool ignoreCase = false;        // -i: the default, named; contradicts --case
    bool filesWithMatches = false;  // -l: the true paths only
    // color holds a word that ColourWanted has already accepted; findFile holds the path, or "-",
    // as given.
    std::optional<std::string> color, findFile;
    bool crlf = false;          // the rewrite with CR LF line ends instead of keeping each file's
    bool keepLineEnds = false;  // named only: it is the default, and contradicts --crlf
    bool restore = false, deleteBackups = false, json = false, count = false, lines = false;
    bool deleteAll = false, noUndo = false;  // runs --delete-all; replace --no-undo
    bool noClaim = false;                    // replace, restore, undo: go on where no claim can be had
    // Between 0 and 64, as SetValue accepts it.
    int threads = 0;
    std::optional<std::string> runId;  // undo: the run to take back; none: the last one not yet undone
};

// The option to fix for a refusal of the start commands, told by the field its message names.
std::string OptionOf(const std::string &message)
{
    // The checks run in order and the first hit wins, so the order decides overlaps. 查找和替换的内容
    // contains 替换的内容 and is tested first, and the backup-folder phrase [*.mvk]类型文件 comes before
    // the plain 类型文件, which comes before 文件夹.
    const auto has = [&message](const char *s) { return message.find(s) != std::string::npos; };
    if (message.starts_with(kRegexRefused))
        return "--find";  // before the rest: the library's message may hold any word
    if (has("排除的格式"))
        return "--exclude";
    if (has("加锁"))
        return "--no-claim";
    if (has("替换记录") || has("撤销") || has("正在进行"))
        return "RUN, quandrel-cli runs";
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
    // A message that matches none of the phrases above is put down to the encoding options.
    return "--encoding, --legacy";
}

// Every usage error gives status 2. Callers return this result directly, so parsing and checking
// stop at the first problem.
int Usage(const std::string &message)
{
    std::cerr << "quandrel-cli: " << message << "\nTry 'quandrel-cli --help'.\n";
    return 2;
}

// --help and --version: a text that could not be written is an error, as in every GNU tool.
int PrintText(std::string_view text)
{
    // Both the write and the flush must succeed, since a buffered write may fail only when it is
    // flushed. SIGPIPE is ignored in Run, so a closed pipe shows up here as a failed write and
    // status 1.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return 0;
    std::cerr << "quandrel-cli: write error: " << std::strerror(errno) << "\n";
    return 1;
}

// The options that take a value, either as the next argument or after "=". ExpandShortOptions and
// ParseArguments both use this list, so a value such as "-s" after one of these options is never
// read as an option.
constexpr const char *kValueOptions[] = {"--folder", "--format",  "--find", "--replace", "--encoding", "--legacy",
                                         "--threads", "--only",   "--exclude", "--color", "--find-file"};

bool TakesValue(const std::string &name)
{
    return std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                        [&name](const char *o) { return name == o; }) != std::end(kValueOptions);
}

// The field a flag option sets, or null when the name is no flag.
bool *FlagField(Options &opt, const std::string &name)
{
    // Each flag name maps to a pointer to a member, so one table serves any Options object. A name
    // found neither here nor in kValueOptions is an unknown argument.
    const std::pair<const char *, bool Options::*> flags[] = {{"--case", &Options::caseSensitive},
                                                              {"--backup", &Options::backup},
                                                              {"--subfolders", &Options::subFolders},
                                                              {"--durable", &Options::durable},
                                                              {"--preview", &Options::preview},
                                                              {"--crlf", &Options::crlf},
                                                              {"--keep-line-ends", &Options::keepLineEnds},
                                                              {"--restore", &Options::restore},
                                                              {"--delete", &Options::deleteBackups},
                                                              {"--json", &Options::json},
                                                              {"--count", &Options::count},
                                                              {"--lines", &Options::lines},
                                                              {"--null", &Options::null},
                                                              {"--regex", &Options::regex},
                                                              {"--word", &Options::word},
                                                              {"--include-vcs", &Options::includeVcs},
                                                              {"--gitignore", &Options::gitignore},
                                                              {"--no-hidden", &Options::noHidden},
                                                              {"--ignore-case", &Options::ignoreCase},
                                                              {"--files-with-matches", &Options::filesWithMatches},
                                                              {"--delete-all", &Options::deleteAll},
                                                              {"--no-undo", &Options::noUndo},
                                                              {"--no-claim", &Options::noClaim}};
    // Linear search that returns the address of the matching field in opt, so the caller sets it
    // directly.
    for (const auto &[flag, field] : flags) {
        if (name == flag)
            return &(opt.*field);
    }
    return nullptr;
}

// Stores the value of a value option; a status when the value is refused.
std::optional<int> SetValue(Options &opt, const std::string &name, const std::string &value, const CodePage &locale)
{
    // folder, format and exclude go through Decode, whereas find and replace must decode whole or
    // be refused.
    if (name == "--folder") {
        opt.folder = locale.Decode(value);
    } else if (name == "--format") {
        opt.format = locale.Decode(value);
    } else if (name == "--find" || name == "--replace") {
        // A byte that is no character of the locale's set would be written into files as it is.
        const std::optional<std::string> text = locale.DecodeWhole(value);
        if (!text)
            return Usage(name + " is not text in the locale's character set " + locale.Name() +
                         "; give it in that set");
        (name == "--find" ? opt.find : opt.replace) = *text;
        // Set once --replace is seen, even with an empty value; this is how --replace '' is told
        // apart from no --replace at all.
        opt.replaceGiven = opt.replaceGiven || name == "--replace";
    } else if (name == "--legacy") {
        // legacy and encoding are only kept as names here; ChooseEncodings opens and checks them
        // later.
        opt.legacy = value;
    } else if (name == "--encoding") {
        opt.encoding = value;
    } else if (name == "--exclude") {
        opt.exclude = locale.Decode(value);
    } else if (name == "--only") {
        opt.only = value;  // a file name: its bytes as given
    } else if (name == "--find-file") {
        // Only the path is kept here. ReadFindFile reads the file after CheckCommand, so a bad
        // combination is refused before standard input is consumed.
        opt.findFile = value;
    } else if (name == "--color") {
        // Checked with no terminal and no TERM because only whether the word is known matters
        // here; RunJob asks again with the real terminal.
        if (!cli::ColourWanted(value, false, nullptr))
            return Usage("--color takes auto, always or never");
        opt.color = value;
    } else {
        // Only --threads is left to reach this branch. end must reach the end of the string, so
        // "4x" and "" are refused, and "-1" and "65" fall outside the range; an overflowing value
        // also exceeds 64.
        char *end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || n < 0 || n > 64)
            return Usage("--threads needs a number from 0 to 64");
        opt.threads = static_cast<int>(n);
    }
    return std::nullopt;
}

// Reads the arguments into opt; a status when the run ends here (help, version, bad usage).
std::optional<int> ParseArguments(const std::vector<std::string> &given, const CodePage &locale, Options &opt)
{
    // Short letters are expanded first, so "-sn" reaches this loop as --case and --lines.
    const std::vector<std::string> args = cli::ExpandShortOptions(given, TakesValue);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::optional<std::string> value;
        // Only long forms take =VALUE and count toward duplicates: "--threads=4" becomes the name
        // --threads with the value "4".
        if (a.rfind("--", 0) == 0) {
            if (auto eq = a.find('='); eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
            }
            // A second value would silently replace the first; a script that says it twice has
            // a mistake in it.
            if (std::find(opt.given.begin(), opt.given.end(), a) != opt.given.end())
                return Usage(a + " is given more than once");
            opt.given.push_back(a);
        }
        // -h survives expansion unchanged because it has no entry in the letter table, and it is
        // matched here.
        if (a == "--help" || a == "-h")
            return PrintText(kHelp);
        if (a == "--version")
            return PrintText(std::string("quandrel-cli ") + QUANDREL_VERSION + "\n");
        // A value given with "=" is used as it is; otherwise the next argument is taken, whatever
        // it looks like. A flag written with =VALUE, such as --json=yes, is not treated as a flag
        // and ends as an unknown argument.
        if (TakesValue(a)) {
            if (!value && i + 1 < args.size())
                value = args[++i];
            if (!value)
                return Usage(a + " needs a value");
            if (auto refused = SetValue(opt, a, *value, locale))
                return refused;
        } else if (bool *flag = FlagField(opt, a); flag && !value) {
            *flag = true;
        } else if (a.rfind("-", 0) != 0 && opt.command.empty()) {
            // The first bare word becomes the command; it is not checked against the list of
            // commands until CheckCommand.
            opt.command = a;
        } else if (a.rfind("-", 0) != 0 && (opt.command == "undo" || opt.command == "runs") && !opt.runId) {
            // A second bare word is a run ID only for undo and runs, and only once; anywhere else,
            // and any third word, is an unknown argument.
            opt.runId = a;
        } else {
            // args[i] is reported rather than a, so the message shows the argument with its =VALUE
            // part.
            return Usage("unknown argument '" + args[i] + "'");
        }
    }
    return std::nullopt;
}

// The checks of the options grep and rg users bring along; a status when they are refused.
std::optional<int> CheckShortForms(const Options &opt)
{
    if (opt.caseSensitive && opt.ignoreCase)
        return Usage("--case (-s) and --ignore-case (-i) ask for opposite things; give one");
    // opt.given is searched for --find rather than testing opt.find, because --find '' leaves find
    // empty but still conflicts with --find-file.
    if (opt.findFile && std::find(opt.given.begin(), opt.given.end(), "--find") != opt.given.end())
        return Usage("--find and --find-file both give the text to find; give one");
    // Standard input can be read only once, so only one of the two options may name it.
    if (opt.findFile && opt.only && *opt.findFile == "-" && *opt.only == "-")
        return Usage("--find-file - and --only - would both read standard input; give one of them a file");
    if (opt.filesWithMatches && (opt.lines || opt.count || opt.json))
        return Usage("-l prints the paths only; it does not go with --lines, --count or --json");
    return std::nullopt;
}

// Reads --find-file into opt.find, refused as --find is; a status when it is refused.
std::optional<int> ReadFindFile(Options &opt, const CodePage &locale)
{
    if (!opt.findFile)
        return std::nullopt;
    std::string content;
    if (*opt.findFile == "-") {
        // Standard input is read to its end with no size limit, while a named file goes through
        // ReadWholeFile with a limit of 1 GiB (1 << 30 bytes).
        content.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        try {
            content = fs::ReadWholeFile(*opt.findFile, std::uint64_t{1} << 30);
        } catch (const std::exception &e) {
            return Usage("--find-file: " + std::string(e.what()));
        }
    }
    // The final line break is dropped before decoding, and the test for a remaining \r or \n is
    // made on the decoded text.
    const std::optional<std::string> text = locale.DecodeWhole(cli::FindTextOfFile(std::move(content)));
    if (!text)
        return Usage("--find-file is not text in the locale's character set " + locale.Name() +
                     "; give it in that set");
    if (text->find_first_of("\r\n") != std::string::npos)
        return Usage("--find-file: the text to find cannot hold a line break (only one final one is dropped)");
    // Overwrites find without a check; CheckShortForms has already refused --find together with
    // --find-file.
    opt.find = *text;
    return std::nullopt;
}

// The checks of the whole command line once it is read; a status when it is refused.
std::optional<int> CheckCommand(const Options &opt)
{
    const std::vector<std::string> commands{"replace", "find", "restore", "runs", "undo"};
    if (std::find(commands.begin(), commands.end(), opt.command) == commands.end())
        return Usage(opt.command.empty() ? "no command given" : "unknown command '" + opt.command + "'");
    // The options each command accepts. Restore is the last branch of the conditional, reached
    // only because the command was already checked against the list of five just above.
    const std::vector<std::string> taken =
        opt.command == "runs"   ? std::vector<std::string>{"--json", "--legacy", "--delete", "--delete-all"}
        : opt.command == "undo" ? std::vector<std::string>{"--json", "--legacy", "--threads", "--no-claim"}
        : opt.command == "replace"
            ? std::vector<std::string>{"--folder",   "--format",     "--find",    "--replace",     "--case",
                                       "--backup",   "--subfolders", "--durable", "--crlf",        "--keep-line-ends",
                                       "--encoding", "--legacy",     "--threads", "--json",        "--preview",
                                       "--only",     "--null",       "--regex",   "--ignore-case", "--find-file",
                                       "--word",     "--exclude",    "--include-vcs", "--gitignore", "--no-hidden",
                                       "--no-undo",  "--no-claim"}
        : opt.command == "find"
            ? std::vector<std::string>{"--folder",     "--format",   "--find",        "--case",
                                       "--subfolders", "--encoding", "--legacy",      "--threads",
                                       "--json",       "--only",     "--null",        "--regex",
                                       "--count",      "--lines",    "--ignore-case", "--files-with-matches",
                                       "--color",      "--find-file", "--word",       "--exclude",
                                       "--include-vcs", "--gitignore", "--no-hidden"}
            : std::vector<std::string>{"--folder",  "--restore", "--delete", "--subfolders", "--legacy",
                                       "--threads", "--json",    "--only",   "--null",  "--exclude", "--include-vcs",
                                       "--gitignore", "--no-hidden", "--no-claim"};
    // Every option given is checked against the command, so an option that only another command
    // takes is refused rather than ignored.
    for (const std::string &g : opt.given) {
        if (std::find(taken.begin(), taken.end(), g) == taken.end())
            return Usage(g + " has no meaning for " + opt.command);
    }
    // sed and sd make the replacement explicit too: a forgotten one must not delete every match.
    if (opt.command == "replace" && !opt.replaceGiven)
        return Usage("replace needs --replace TEXT (--replace '' deletes the find text)");
    if (opt.crlf && opt.keepLineEnds)
        return Usage("--crlf and --keep-line-ends ask for opposite things; give one");
    // --null only describes a separator, so it needs --only or -l to have something to apply to.
    if (opt.null && !opt.only && !opt.filesWithMatches)
        return Usage("--null describes the list of --only or the paths of -l; give --only LIST or -l too");
    if (auto refused = CheckShortForms(opt))
        return refused;
    // The window's single-line field cannot hold one, and the CR LF rewrite would match it
    // against line ends of its own making rather than the file's bytes.
    if (opt.find.find_first_of("\r\n") != std::string::npos)
        return Usage("--find cannot hold a line break");
    // An empty or malformed ID from a script's empty variable must not undo some other run.
    if (opt.command == "runs" && opt.deleteBackups != opt.runId.has_value())
        return Usage(opt.runId ? "runs takes an ID only with --delete" : "runs --delete needs the run's ID");
    // runs --delete sets deleteBackups as well, so this refuses --delete ID together with
    // --delete-all.
    if (opt.deleteAll && opt.deleteBackups)
        return Usage("--delete ID and --delete-all: give one");
    // An ID must pass fs::ValidRunId before it is used, for undo as well as for runs --delete.
    if (opt.runId && !fs::ValidRunId(*opt.runId))
        return Usage("'" + *opt.runId + "' is no run ID (quandrel-cli runs lists them)");
    return std::nullopt;
}

// Tells an unknown name apart from a known one that ByteCodePage refused, so the message can say
// which case it is; the CodePage is built only for this test and then discarded.
bool CodePageKnown(const std::string &name)
{
    try {
        CodePage page(name);
        return true;
    } catch (const Error &) {
        return false;
    }
}

// How the run's files are read (--encoding, --legacy, the settings file); a status when refused.
std::optional<int> ChooseEncodings(const Options &opt, std::optional<Encodings> &files)
{
    // A forced encoding skips the legacy choice altogether: neither --legacy nor the settings file
    // is used on this path.
    if (opt.encoding && *opt.encoding != "auto") {
        try {
            files.emplace(Encodings::Forced(ByteCodePage(*opt.encoding)));
        } catch (const Error &e) {
            return Usage(CodePageKnown(*opt.encoding) ? "--encoding: " + std::string(e.what())
                                                      : "--encoding: unknown encoding '" + *opt.encoding + "'");
        }
        return std::nullopt;
    }
    // Precedence is --legacy, then the settings file's LegacyCodePage, then DefaultLegacyCodePage;
    // the settings file is read even when --legacy is given.
    const std::string setting = IniReadValue(SettingsFilePath(), kOptionsSection, kLegacyCodePageKey);
    const std::string name = opt.legacy ? *opt.legacy : setting.empty() ? DefaultLegacyCodePage() : setting;
    try {
        files.emplace(ByteCodePage(name));
    } catch (const Error &e) {
        // The message names where the bad name came from: the option, or the settings file
        // together with how to fix it.
        if (opt.legacy)
            return Usage(CodePageKnown(name) ? "--legacy: " + std::string(e.what())
                                             : "--legacy: unknown code page '" + name + "'");
        return Usage("unknown legacy code page '" + name + "' in " + SettingsFilePath() +
                     " ([Options] LegacyCodePage); fix it or give --legacy");
    }
    return std::nullopt;
}

SelectOptions Selection(const Options &opt)
{
    // A missing --exclude becomes an empty list.
    return SelectOptions{opt.exclude.value_or(""), opt.includeVcs, opt.gitignore, opt.noHidden};
}

// The same start command as the window's button, with the fields the options give.
CommandOutcome Prepare(const Options &opt, const CodePage &locale, const Encodings &files,
                       const std::optional<std::vector<std::string>> &only)
{
    // Commands are tried in the order replace, undo, find; anything else is treated as restore,
    // since CheckCommand lets only five commands through and runs returns before Prepare is
    // called.
    if (opt.command == "replace") {
        ReplaceFields f;
        f.folder = opt.folder;
        f.find = opt.find;
        f.replace = opt.replace;
        // The default format depends on the command: *.txt for replace here, *.* for find below.
        f.format = opt.format.value_or("*.txt");
        f.caseSensitive = opt.caseSensitive;
        f.backup = opt.backup;
        f.subFolders = opt.subFolders;
        f.durable = opt.durable;
        f.preview = opt.preview;
        // keepLineEnds is the inverse of --crlf; --keep-line-ends itself only serves to be refused
        // together with --crlf.
        f.keepLineEnds = !opt.crlf;
        f.regex = opt.regex;
        f.threads = opt.threads;
        // The claims folder, the runs folder and the undo limits come from fixed places and the
        // settings file, not from options.
        f.claims = fs::ClaimsFolder();
        f.runs = fs::RunsFolder();
        f.undoLimits = fs::UndoLimitsFromSettings(SettingsFilePath());
        // Setting the undo limit to zero runs is how --no-undo keeps nothing.
        if (opt.noUndo)
            f.undoLimits.runs = 0;  // nothing kept
        f.noClaim = opt.noClaim;
        f.only = only;
        f.select = Selection(opt);
        f.word = opt.word;
        return PrepareReplace(f, locale, files);
    }
    if (opt.command == "undo")
        return PrepareUndo(
            UndoFields{fs::RunsFolder(), opt.runId.value_or(""), opt.threads, fs::ClaimsFolder(), opt.noClaim}, files);
    if (opt.command == "find") {
        // The initializer is positional, so the values must stay in the order of FindFields'
        // members.
        FindFields f{opt.folder, opt.find,  opt.format.value_or("*.*"), opt.caseSensitive, opt.subFolders,
                     opt.threads, only,     opt.regex,                  opt.count,         opt.lines};
        f.select = Selection(opt);
        f.word = opt.word;
        return PrepareFind(f, locale, files);
    }
    // Also positional: the order must follow RestoreFields' members.
    RestoreFields f{opt.folder, opt.restore, opt.deleteBackups, opt.subFolders, opt.threads, fs::ClaimsFolder(), only,
                    opt.noClaim};
    f.select = Selection(opt);
    return PrepareRestore(f, locale, files);
}

// The paths that --only names: its file's (or standard input's) lines, or NUL-separated entries;
// empty entries are passed over. nullopt without --only; an error text when it cannot be read.
std::optional<std::vector<std::string>> ReadOnlyList(const Options &opt, std::string &error)
{
    if (!opt.only)
        return std::nullopt;
    std::optional<std::string> text = cli::ReadList(*opt.only, error);
    // A failed read returns nullopt with error set; Run tells this apart from having no --only by
    // checking whether error is empty.
    if (!text)
        return std::nullopt;
    std::vector<std::string> paths;
    const char end = opt.null ? '\0' : '\n';
    // Splits on the separator, and a last entry without one is still taken. With "\n", the list
    // "a\r\nb\n\n" gives a and b: the CR is dropped and the empty entry is passed over.
    for (std::size_t from = 0; from < text->size();) {
        std::size_t to = text->find(end, from);
        if (to == std::string::npos)
            to = text->size();
        std::string path = text->substr(from, to - from);
        if (!opt.null && path.ends_with('\r'))
            path.pop_back();  // a list written with CR LF
        if (!path.empty())
            paths.push_back(std::move(path));
        from = to + 1;
    }
    // The collected paths are handed to cli::AsTaken together with the folder as given.
    return cli::AsTaken(std::move(paths), opt.folder);
}

// A refusal of the start command: its message, and the option to fix. A folder with nothing to
// work on is no usage error; it ends like a search that found nothing.
int Refuse(const Refusal &refusal, const CodePage &locale)
{
    // The message is shown in the locale's character set where it can be encoded, else as UTF-8;
    // the option to fix is worked out from the UTF-8 message.
    std::cerr << "quandrel-cli: " << locale.Encode(refusal.message).value_or(refusal.message) << " ("
              << OptionOf(refusal.message) << ")\n";
    // nothingToDo gives 1, so an empty folder ends like a search with no result rather than as a
    // usage error.
    return refusal.nothingToDo ? 1 : 2;
}

// Runs the job to its end, or until SIGINT or SIGTERM stops it, printing each row; the signal
// caught while it ran, 0 when none.
int RunToEnd(const JobInputs &inputs, PrintingEvents &events)
{
    cli::StopSignals signals;  // only around the job: the count before it changes nothing
    {
        // The job gets the signals' stop token and is destroyed at the end of this inner scope,
        // before StopSignals gives the handlers back on return.
        std::unique_ptr<Job> job = MakeJob(inputs, events, signals.Token());
        try {
            // Start may throw std::system_error when no thread can be made; the job is then run
            // with Execute on this thread, with the same events and token.
            job->Start();
            job->Join();
        } catch (const std::system_error &) {
            job->Execute();  // no thread to be had for the job: it runs on this one
        }
    }
    // Read after the job is gone, so a signal caught at any point while the job ran is counted.
    return signals.Received();
}

// Runs the job, printing each row, then the summary; the exit status.
int RunJob(const Options &opt, const LaunchData &launch, const Encodings &files, const CodePage &locale)
{
    // Only find stops at a closed pipe; replace, restore and undo go on with their work.
    PrintingEvents events(files, locale, opt.json, opt.command == "find" ? ClosedPipe::Stop : ClosedPipe::GoOn);
    if (opt.count)
        events.PrintCounts();
    // fileTotal is clamped at 0 before the cast, so a negative count cannot become a huge
    // reservation.
    events.Reserve(static_cast<std::size_t>(std::max(0, launch.fileTotal)));
    // In text form diffs take the place of the rows; with --json the preview rows are printed
    // instead.
    if (opt.preview && !opt.json)
        events.PrintDiffs();
    // With an empty --find there are no matches to show, so --lines leaves the normal rows in
    // place.
    if (opt.lines && !opt.find.empty())
        events.PrintLines();
    // The real terminal test: under auto, colour is used only when standard output is a terminal
    // and TERM is not dumb. The --color word was already checked, so value_or only covers nullopt.
    if (cli::ColourWanted(opt.color.value_or("auto"), ::isatty(STDOUT_FILENO) == 1, std::getenv("TERM"))
            .value_or(false))
        events.ColourLines();
    if (opt.filesWithMatches)
        events.PrintPaths(opt.null ? '\0' : '\n');
    // The job starts only after every print mode above has been set.
    const int signal = RunToEnd(launch.inputs, events);
    // The summary always goes to standard error, before any status is chosen.
    std::cerr << "quandrel-cli: " << events.Steps() << " files matched (" << launch.fileTotal << " counted), "
              << events.Rows() << " rows, " << events.Failures() << " failures\n";
    // Statuses are chosen in order of precedence: an early end (4), then a signal, then an output
    // failure (3), then the row counts.
    if (events.EndedEarly()) {
        std::cerr << "quandrel-cli: the job ended early: "
                  << locale.Encode(*events.EndedEarly()).value_or(*events.EndedEarly())
                  << "; only the files with a row were handled\n";
        return 4;
    }
    // Stopped tells whether the stop request reached the job; if it did not, the signal came too
    // late to cut anything short. Either way the status is 128 plus the number: SIGINT (2) gives
    // 130 and SIGTERM (15) gives 143.
    if (signal != 0) {
        if (events.Stopped())
            std::cerr << "quandrel-cli: stopped by " << cli::SignalName(signal) << " after " << events.Steps()
                      << " files, each handled whole; the others were not touched\n";
        else
            std::cerr << "quandrel-cli: " << cli::SignalName(signal)
                      << " came as the job ended; every file was handled\n";
        return 128 + signal;  // as a shell reports a command ended by the signal
    }
    if (events.OutputFailedOnce())
        return 3;
    // For find, any failed row gives 2 even when other rows succeeded; otherwise 0 if any row was
    // listed, 1 if none was.
    if (opt.command == "find")  // as grep: 1 when nothing was found, 2 for a failure
        return events.Failures() != 0 ? 2 : events.Successes() != 0 ? 0 : 1;
    // For the other commands, any failed row gives 1; a job with no rows at all gives 0.
    return events.Failures() == 0 ? 0 : 1;
}

}  // namespace

int Run(int argc, char **argv)
{
    // A write past the file-size limit must fail as a write error of that file (EFBIG), not kill
    // the program halfway through a job.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed pipe (| head) must not end a Replace halfway: the write fails and the job goes on.
    std::signal(SIGPIPE, SIG_IGN);
    // The locale is taken from the environment before the code page is asked for, so FromLocale
    // sees the user's settings; if the page cannot be opened, UTF-8 is used.
    std::setlocale(LC_ALL, "");
    std::optional<CodePage> localePage;
    try {
        localePage.emplace(CodePage::FromLocale());
    } catch (const Error &) {
        localePage.emplace("UTF-8");
    }

    // argv[0] is passed over.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("no command given");
    Options opt;
    // The steps run in a fixed order (parsing, command checks, --find-file, encodings), and any
    // status from one of them ends the run.
    if (auto status = ParseArguments(args, *localePage, opt))
        return *status;
    if (auto status = CheckCommand(opt))
        return *status;
    if (auto status = ReadFindFile(opt, *localePage))
        return *status;
    std::optional<Encodings> files;
    if (auto status = ChooseEncodings(opt, files))
        return *status;
    // runs needs the encodings only to show folder names, so it ends here, before --only is read
    // or a job is prepared.
    if (opt.command == "runs")
        return opt.deleteBackups || opt.deleteAll
                   ? cli::DeleteRuns(fs::RunsFolder(), opt.runId.value_or(""), opt.deleteAll)
                   : cli::PrintRuns(fs::RunsFolder(), opt.json, *files, *localePage);
    std::string listError;
    const std::optional<std::vector<std::string>> only = ReadOnlyList(opt, listError);
    // A failed --only read is marked by a non-empty error text, not by the nullopt.
    if (!listError.empty())
        return Usage("--only: " + listError);
    // A Refusal ends the run with Refuse's status; otherwise the outcome is taken as LaunchData.
    const CommandOutcome outcome = Prepare(opt, *localePage, *files, only);
    if (const auto *refusal = std::get_if<Refusal>(&outcome))
        return Refuse(*refusal, *localePage);
    return RunJob(opt, std::get<LaunchData>(outcome), *files, *localePage);
}

int main(int argc, char **argv)
{
    // A limit met outside a job (memory for the count, the options...) ends the run with its
    // reason, never with an abort.
    try {
        // Exceptions that escape Run end with status 4. bad_alloc is caught first so it gets its
        // own message.
        return Run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::cerr << "quandrel-cli: Out of memory\n";
    } catch (const std::exception &e) {
        std::cerr << "quandrel-cli: " << e.what() << "\n";
    }
    return 4;
}
