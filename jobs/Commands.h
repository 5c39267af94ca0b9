// The three start commands without any toolkit: given the texts and ticks of a mode's fields,
// either the refusal to show (message and box title) or everything a launch needs. The windows
// and quandrel-cli both call these. Field texts, messages, captions and title lines are UTF-8
// (UI text). The folder and format reach the job as file-name bytes of the names' code page (the
// locale's); the find and replace texts stay UTF-8 and the job converts them into each file's
// encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/CharRule.h"
#include "jobs/JobEvents.h"
#include "jobs/JobPlan.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"

namespace quandrel {

struct ReplaceFields {
    std::string folder;          // cmbReplacePath
    std::string find;            // cmbFindContent
    std::string replace;         // cmbReplaceContent
    std::string format;          // cmbExtName
    bool caseSensitive = false;  // chkCaseSensitive
    bool backup = false;         // chkBackupFile
    bool subFolders = false;     // chkReplaceSubFloder
    bool durable = false;        // quandrel-cli --durable: flush each save to the disk
    bool preview = false;        // quandrel-cli --preview: write nothing, show each change
    bool keepLineEnds = true;    // chkKeepLineEnds: change only the replaced bytes
    bool regex = false;          // chkRegex: find is a regular expression, replace its replacement
    int threads = 0;             // quandrel-cli --threads: workers, 0 one per core
    std::string claims;          // where jobs claim their trees (fs::ClaimsFolder); empty: no claim
    bool noClaim = false;        // go on without a claim where none can be had (never in silence)
    std::string runs;            // where runs are journaled for undo (fs::RunsFolder); empty: none
    fs::UndoLimits undoLimits;   // [Options] UndoRuns, UndoMaxMiB
    // quandrel-cli --only: the files to take (absolute, or relative to the folder); nothing else
    // is walked. nullopt: the folder's tree.
    std::optional<std::vector<std::string>> only;
    SelectOptions select;  // which files beyond the format (its exclusion list in UTF-8, as typed)
    bool word = false;     // chkWholeWord: a match counts only as a whole word
};

struct FindFields {
    std::string folder;          // cmbFindPath
    std::string find;            // cmbFindFindContent (may be empty)
    std::string format;          // cmbFindExtName
    bool caseSensitive = false;  // chkFindCaseSensitive
    bool subFolders = false;     // chkFindSubFloder
    int threads = 0;
    std::optional<std::vector<std::string>> only;  // as for a Replace
    bool regex = false;                            // chkFindRegex: find is a regular expression
    bool count = false;  // each row gets its file's number of matches (the window; --count)
    bool lines = false;  // each matching file's lines with matches go out too (--lines)
    SelectOptions select;  // as for a Replace
    bool word = false;     // as for a Replace
};

struct RestoreFields {
    std::string folder;          // cmbRestorePath
    bool restore = false;        // chkRestoreFile
    bool deleteBackups = false;  // chkDeleteFile
    bool subFolders = false;     // chkRestoreSubFloder
    int threads = 0;
    std::string claims;  // as for a Replace
    std::optional<std::vector<std::string>> only;
    bool noClaim = false;  // as for a Replace
    SelectOptions select;  // as for a Replace
};

struct UndoFields {
    std::string runs;  // the runs folder (fs::RunsFolder)
    std::string id;    // the run; empty: the last run not yet undone
    int threads = 0;
    std::string claims;  // as for a Replace
    bool noClaim = false;
};

struct Refusal {
    std::string message;  // e.g. "请选择需要替换的文件夹!"
    std::string title;    // "提示..." or "出错了..."
    // The input was sound but the folder holds no file to work on ("文件夹无[*.txt]类型文件"): a
    // script tells this apart from a wrong command.
    bool nothingToDo = false;
    // No claim on the folder could be had: the same command with noClaim goes on without one.
    bool noClaimPossible = false;
};

struct LaunchData {
    std::string folder;     // the normalised folder, for edtRootFloder (UTF-8)
    std::string pattern;    // the format pattern: spaces removed, lower-cased (UTF-8)
    int fileTotal = 0;      // the gauge's maximum
    std::string caption;    // "Quandrel - 替换结果" ...
    std::string titleLine;  // edtTitle
    JobInputs inputs;
};

using CommandOutcome = std::variant<Refusal, LaunchData>;

// names: the code page of typed file and folder names (the locale's); files: how each file's
// encoding is decided. A find or replace text is refused only when no encoding in use can write it.
CommandOutcome PrepareReplace(const ReplaceFields &fields, const CodePage &names, const Encodings &files = Encodings());
CommandOutcome PrepareFind(const FindFields &fields, const CodePage &names, const Encodings &files = Encodings());
CommandOutcome PrepareRestore(const RestoreFields &fields, const CodePage &names, const Encodings &files = Encodings());
// The undo of a journaled Replace run: refused when there is no such run (or none left to undo),
// when it is undone already, or while a job holds it or its tree.
CommandOutcome PrepareUndo(const UndoFields &fields, const Encodings &files = Encodings());

// Whether ".mvk" backups count: the Replace walk never takes them, the Find walk does.
enum class Backups { Counted, Skipped };

// The number of files under folder (code-page bytes) whose lower-cased extension equals the
// lower-cased suffix, or every file for the suffix ".*". Symbolic links and our temporary files
// are passed over, and ".mvk" backups too when they are Skipped. The start commands count with
// their plan's filter (FormatFilter::Counts), which this is for one suffix.
std::int64_t CountMatchingFiles(const std::string &folder, bool subFolders, const std::string &suffix,
                                Backups backups = Backups::Counted);

// A job ready to run: Start() runs Execute() on its own std::thread; the destructor joins it.
// Execute() runs the walk and ends with events.completed(), also when the walk throws.
// Each subclass joins in its own destructor too, so the thread never outlives its members.
class Job {
public:
    virtual ~Job();
    void Start();
    void Join();
    virtual void Execute() = 0;

private:
    std::thread m_thread;
};

// ReplaceThread, FindThread or RestoreThread for the inputs; events must outlive the job. stop,
// when it can be requested, takes the place of the inputs' own.
std::unique_ptr<Job> MakeJob(const JobInputs &inputs, JobEvents &events, std::stop_token stop = {});

// The change that a Replace with these fields would make to the one file at path, as hunks made
// by the Replace's own code with writing switched off (the preview of a listed file, made again
// when it is looked at); empty when the file would not change. Throws Error with
// the refusal's message, or the row's remark, when it cannot be previewed.
FileDiff PreviewFile(ReplaceFields fields, const std::string &path, const CodePage &names,
                     const Encodings &files = Encodings());

// The lines of the one file at path that a Find with these fields finds, made by the Find's own
// code when its row is looked at; empty when it holds no match (or is binary). Throws Error as
// PreviewFile does.
FoundLines FindLines(FindFields fields, const std::string &path, const CodePage &names,
                     const Encodings &files = Encodings());

}  // namespace quandrel
