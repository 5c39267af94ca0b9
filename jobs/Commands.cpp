#include "jobs/Commands.h"

#include <climits>
#include <optional>
#include <type_traits>
#include <vector>

#include "common/Error.h"
#include "common/Fun.h"
#include "engine/RegexMatcher.h"
#include "engine/WholeWord.h"
#include "jobs/CommandChoices.h"
#include "jobs/U_FindThread.h"
#include "jobs/U_ReplaceThread.h"
#include "jobs/U_RestoreThread.h"
#include "jobs/U_UndoThread.h"
#include "jobs/Walk.h"
#include "platform/FileSystem.h"

namespace quandrel {

namespace {

using detail::TreeListing;

constexpr const char *kChoose = "提示...";
constexpr const char *kInvalid = "出错了...";

// A field text in bytes of the code page; the refusal names the field when it cannot be written.
std::optional<Refusal> EncodeField(const CodePage &codePage, const std::string &utf8, const char *fieldName,
                                   std::string &bytes)
{
    if (auto encoded = codePage.Encode(utf8)) {
        bytes = std::move(*encoded);
        return std::nullopt;
    }
    return Refusal{std::string(fieldName) + "含有当前编码[" + codePage.Name() + "]无法表示的字符!", kInvalid};
}

// Steps shared by the Replace and Find tables once the pattern is formed: empty, too short,
// (Replace only: the backup format), first character, second character.
std::optional<Refusal> CheckPattern(const std::string &pattern, bool refuseBackupFormat)
{
    if (pattern.empty())
        return Refusal{"需要查找的文件格式不能为空! 格式如:*.txt", kInvalid};
    if (pattern.size() < 3)
        return Refusal{"需要查找的文件格式必须大于3位字符! 格式如:*.txt", kInvalid};
    if (refuseBackupFormat && pattern == "*.mvk")
        return Refusal{"文件格式不能为\"Quandrel\"的备份文件格式[.mvk]!", kInvalid};
    if (pattern[0] != '*')
        return Refusal{"文件格式的第一个字符必须为\"*\"号! 格式如:*.txt", kInvalid};
    if (pattern[1] != '.')
        return Refusal{"文件格式的第二个字符必须为\".\"号! 格式如:*.txt", kInvalid};
    return std::nullopt;
}

// The format as a list (";" or "," in it) or as the one pattern; pattern receives what the
// messages and the title line show.
std::optional<Refusal> CheckFormat(const std::string &format, bool replace, const Encodings &files,
                                   std::string &pattern)
{
    if (IsPatternList(format)) {
        pattern = detail::TrimmedList(format);
        if (std::string problem = detail::FormatListProblem(format, replace, files); !problem.empty())
            return Refusal{std::move(problem), kInvalid};
        return std::nullopt;
    }
    pattern = AsciiLower(RemoveSpaces(format));
    return CheckPattern(pattern, replace);
}

std::optional<Refusal> CheckSelection(const SelectOptions &select, const CodePage &names, const Encodings &files,
                                      const std::string &folder, JobPlan &plan)
{
    if (std::string problem = detail::PrepareSelection(select, names, files, folder, plan); !problem.empty())
        return Refusal{std::move(problem), kInvalid};
    return std::nullopt;
}

// Whole words are matched by an expression made from the find text (and the replacement quoted
// when the texts are literal).
std::string MatchPattern(const std::string &find, bool regex, bool word, bool caseSensitive)
{
    return word ? WholeWordPattern(find, regex, caseSensitive) : find;
}

std::string WordMark(bool word) { return word ? "    [全字匹配]" : ""; }

// A find or replace text must be writable in at least one encoding in use; the refusal names the
// legacy code page. The text itself stays UTF-8 for the job.
std::optional<Refusal> CheckText(const Encodings &files, const std::string &utf8, const char *fieldName)
{
    const bool utf8Ok = files.PerFile() && files.PageFor(FileEncoding::Utf8).Encode(utf8).has_value();
    if (utf8Ok || files.Legacy().Encode(utf8).has_value())
        return std::nullopt;
    return Refusal{std::string(fieldName) + "含有当前编码[" + files.Legacy().Name() + "]无法表示的字符!", kInvalid};
}

Refusal NoFiles(const std::string &patternUtf8)
{
    return Refusal{"文件夹无[" + patternUtf8 + "]类型文件,操作失败!", kChoose, true};
}

// The expression compiled once for the whole job; a pattern or replacement that is wrong is
// refused with the library's message and offset.
std::optional<Refusal> CompileRegex(const std::string &find, const std::string &replace, bool caseSensitive,
                                    std::shared_ptr<const RegexMatcher> &regex)
{
    try {
        regex = std::make_shared<const RegexMatcher>(find, replace, caseSensitive);
    } catch (const Error &e) {
        return Refusal{e.what(), kInvalid};
    }
    return std::nullopt;
}

// The title line says when the texts are regular expressions.
std::string RegexMark(bool regex) { return regex ? "    [正则表达式]" : ""; }

int ClampTotal(std::int64_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// The first two checks of every command: the folder is typed, and it is an existing folder.
// An all-space folder is not "empty": it stays as it is and is refused as not valid.
struct FolderTexts {
    const char *empty;      // refusal when nothing is typed
    const char *fieldName;  // names the field when its text cannot be written in the code page
    const char *invalid;    // refusal when it is not an existing folder
};
constexpr FolderTexts kReplaceFolder{"请选择需要替换的文件夹!", "需要替换的文件夹", "需要替换的文件夹无效!"};
constexpr FolderTexts kFindFolder{"请选择需要查找的文件夹!", "需要查找的文件夹", "需要查找的文件夹无效!"};
constexpr FolderTexts kRestoreFolder{"请选择需要还原的文件夹!", "需要还原的文件夹", "需要还原的文件夹无效!"};

// raw receives the folder text in code-page bytes as typed (a job input), folder its normalised form.
std::optional<Refusal> CheckFolder(const std::string &typed, const CodePage &codePage, const FolderTexts &texts,
                                   std::string &raw, std::string &folder)
{
    if (NormalizeFolderPath(typed, fs::kPathStyle).empty())
        return Refusal{texts.empty, kChoose};
    if (auto r = EncodeField(codePage, typed, texts.fieldName, raw))
        return r;
    folder = NormalizeFolderPath(raw, fs::kPathStyle);
    if (!fs::FolderExists(folder))
        return Refusal{texts.invalid, kInvalid};
    return std::nullopt;
}

// A writing job claims its tree before it counts: a job already running on the same files (in
// another window or a script) would lose this one's changes, or this one its. Where no claim
// can be had (no home, a read-only state folder, a file system that refuses locks) the job is
// refused, saying why, unless asked to go on without one: every file is then still checked just
// before it is replaced.
std::optional<Refusal> ClaimTree(const std::string &claims, const std::string &folder, bool subFolders,
                                 std::shared_ptr<fs::TreeClaim> &claim, bool noClaim = false)
{
    if (claims.empty())
        return std::nullopt;
    try {
        claim = fs::TreeClaim::Take(claims, folder, subFolders);
        if (!claim)
            return Refusal{"另一个任务正在处理该文件夹,请稍后再试.", kChoose};
    } catch (const Error &e) {
        if (!noClaim) {
            Refusal r{std::string("无法为该文件夹加锁,任务未开始: ") + e.what(), kChoose};
            r.noClaimPossible = true;
            return r;
        }
    }
    return std::nullopt;
}

// The end of every command: count the files of the plan's format, refuse when there are none,
// otherwise everything the launch needs. The listing is made with the plan's own filter, so the
// job walks exactly the files its walk takes. With `only`, the job takes those files and walks
// nothing.
template <typename Inputs, typename TitleLine>
CommandOutcome CountAndLaunch(const std::string &folder, const std::string &pattern, const CodePage &names,
                              const Encodings &files, const std::optional<std::vector<std::string>> &only, Inputs in,
                              const char *caption, TitleLine titleLine)
{
    const std::string patternUtf8 = names.Decode(pattern);
    in.encodings = files;  // the filter decodes names by them
    // Listed once, by as many threads as the job has; the job walks this listing.
    std::shared_ptr<const TreeListing> listing =
        only ? TreeListing::OfFiles(folder, in.Filter(KindOf<Inputs>()), *only)
             : std::make_shared<const TreeListing>(folder, in.subFolders, in.Filter(KindOf<Inputs>()), in.threads,
                                                   TreeListing::kMaxKept, in.selection.get());
    const std::int64_t total = listing->Files();
    if (total <= 0)
        return NoFiles(patternUtf8);
    if (listing->Complete())
        in.listing = std::move(listing);
    LaunchData launch;
    launch.folder = files.DecodeName(folder);
    launch.pattern = patternUtf8;
    launch.fileTotal = ClampTotal(total);
    launch.caption = caption;
    launch.titleLine = titleLine(patternUtf8);
    launch.inputs = std::move(in);
    return launch;
}

}  // namespace

std::int64_t CountMatchingFiles(const std::string &folder, bool subFolders, const std::string &suffix, Backups backups)
{
    const FormatFilter filter(backups == Backups::Skipped ? JobKind::Replace : JobKind::Find, "*" + suffix);
    return TreeListing(folder, subFolders, filter, 1).Files();
}

CommandOutcome PrepareReplace(const ReplaceFields &fields, const CodePage &codePage, const Encodings &files)
{
    ReplaceInputs in;
    std::string folder;
    if (auto r = CheckFolder(fields.folder, codePage, kReplaceFolder, in.folder, folder))
        return *r;
    if (fields.find.empty())
        return Refusal{"需要查找的内容不能为空!", kInvalid};
    // An expression is matched as UTF-8 in every encoding; only its replacement must be written.
    if (auto r = fields.regex ? std::nullopt : CheckText(files, fields.find, "需要查找的内容"))
        return *r;
    if (auto r = CheckText(files, fields.replace, "替换的内容"))
        return *r;
    if (!fields.regex && fields.find == fields.replace)
        return Refusal{"查找和替换的内容不能相等!", kInvalid};
    const std::string replacement =
        fields.word && !fields.regex ? LiteralReplacement(fields.replace) : fields.replace;
    // The expression as typed is checked first, so that a fault's offset is the one in it.
    if (auto r = fields.regex ? CompileRegex(fields.find, fields.replace, fields.caseSensitive, in.regex)
                              : std::nullopt)
        return *r;
    if (auto r = fields.word ? CompileRegex(MatchPattern(fields.find, fields.regex, true, fields.caseSensitive),
                                            replacement, fields.caseSensitive, in.regex)
                             : std::nullopt)
        return *r;
    in.find = fields.find;
    in.replace = fields.replace;
    if (auto r = EncodeField(codePage, fields.format, "文件格式", in.format))
        return *r;
    std::string pattern;
    if (auto r = CheckFormat(in.format, true, files, pattern))
        return *r;
    if (auto r = CheckSelection(fields.select, codePage, files, folder, in))
        return *r;

    in.caseSensitive = fields.caseSensitive;
    in.backup = fields.backup;
    in.durable = fields.durable;
    in.preview = fields.preview;
    in.keepLineEnds = fields.keepLineEnds;
    in.threads = fields.threads;
    in.subFolders = fields.subFolders;
    // A preview writes nothing, so it claims nothing and journals nothing.
    if (auto r = ClaimTree(in.preview ? std::string() : fields.claims, folder, in.subFolders, in.claim, fields.noClaim))
        return *r;
    // UndoRuns=0 (or --no-undo) keeps no journal, but the job still settles killed runs.
    if (!in.preview && !fields.runs.empty())
        in.journal = JournalPlan{fields.runs, fs::NewRunId(), fields.undoLimits,
                                 detail::ChoicesText(fields.select, fields.word)};
    return CountAndLaunch(
        folder, pattern, codePage, files, fields.only, std::move(in), "Quandrel - 替换结果", [&](const std::string &p) {
            return "文件: [ " + p + " ]    替换字符:[ " + fields.find + " ] ==> [ " + fields.replace + " ]" +
                   RegexMark(fields.regex) + WordMark(fields.word);
        });
}

CommandOutcome PrepareFind(const FindFields &fields, const CodePage &codePage, const Encodings &files)
{
    FindInputs in;
    std::string folder;
    if (auto r = CheckFolder(fields.folder, codePage, kFindFolder, in.folder, folder))
        return *r;
    if (auto r = EncodeField(codePage, fields.format, "文件格式", in.format))
        return *r;
    std::string pattern;
    if (auto r = CheckFormat(in.format, false, files, pattern))
        return *r;
    if (auto r = CheckSelection(fields.select, codePage, files, folder, in))
        return *r;
    // The find text is not checked, but some encoding in use must be able to write it.
    // An empty expression would match every file, as an empty text lists every file: it is one.
    const bool regex = fields.regex && !fields.find.empty();
    const bool word = fields.word && !fields.find.empty();
    if (auto r = regex ? std::nullopt : CheckText(files, fields.find, "需要查找的内容"))
        return *r;
    if (auto r = regex ? CompileRegex(fields.find, {}, fields.caseSensitive, in.regex) : std::nullopt)
        return *r;
    if (auto r = word ? CompileRegex(MatchPattern(fields.find, regex, true, fields.caseSensitive), {},
                                     fields.caseSensitive, in.regex)
                      : std::nullopt)
        return *r;
    in.find = fields.find;

    in.caseSensitive = fields.caseSensitive;
    in.count = fields.count && !fields.find.empty();
    in.lines = fields.lines && !fields.find.empty();
    in.subFolders = fields.subFolders;
    in.threads = fields.threads;
    return CountAndLaunch(folder, pattern, codePage, files, fields.only, std::move(in), "Quandrel - 查找结果",
                          [&](const std::string &p) {
                              return "查找文件: [ " + p + " ]    包含字符:[ " + fields.find + " ]" + RegexMark(regex) +
                                     WordMark(word);
                          });
}

CommandOutcome PrepareRestore(const RestoreFields &fields, const CodePage &codePage, const Encodings &files)
{
    RestoreInputs in;
    std::string folder;
    if (auto r = CheckFolder(fields.folder, codePage, kRestoreFolder, in.folder, folder))
        return *r;

    in.restore = fields.restore;
    in.deleteBackups = fields.deleteBackups;
    in.subFolders = fields.subFolders;
    in.threads = fields.threads;
    if (auto r = CheckSelection(fields.select, codePage, files, folder, in))
        return *r;
    if (auto r = ClaimTree(fields.claims, folder, in.subFolders, in.claim, fields.noClaim))
        return *r;
    return CountAndLaunch(folder, "*.mvk", codePage, files, fields.only, std::move(in), "Quandrel - 还原结果",
                          [](const std::string &p) { return "还原文件: [ " + p + " ]"; });
}

CommandOutcome PrepareUndo(const UndoFields &fields, const Encodings &files)
{
    std::vector<fs::RunSummary> runs;
    try {
        runs = fs::ListRuns(fields.runs);
    } catch (const Error &e) {
        return Refusal{e.what(), kChoose};
    }
    const fs::RunSummary *run = nullptr;
    for (auto r = runs.rbegin(); r != runs.rend() && !run; ++r) {
        if (fields.id.empty() ? r->refused.empty() && !r->undone && r->files > 0 : r->id == fields.id)
            run = &*r;
    }
    if (!run)
        return Refusal{fields.id.empty() ? "没有可以撤销的替换." : "没有找到替换记录[" + fields.id + "].", kChoose,
                       fields.id.empty()};
    if (!run->refused.empty())
        return Refusal{run->refused, kChoose};
    if (run->undone)
        return Refusal{"该次替换已经撤销.", kChoose, true};
    if (run->busy)
        return Refusal{"该次替换正在进行或正在撤销,请稍后再试.", kChoose};
    UndoInputs in;
    in.store = fields.runs;
    in.id = run->id;
    in.folder = run->folder;
    in.subFolders = run->subFolders;
    in.threads = fields.threads;
    in.encodings = files;
    if (fs::FolderExists(run->folder)) {
        if (auto r = ClaimTree(fields.claims, run->folder, run->subFolders, in.claim, fields.noClaim))
            return *r;
    }
    LaunchData launch;
    launch.folder = files.DecodeName(run->folder);
    launch.pattern = files.DecodeName(run->format);
    launch.fileTotal = ClampTotal(static_cast<std::int64_t>(run->files));
    launch.caption = "Quandrel - 撤销结果";
    launch.titleLine = "撤销替换: [ " + run->id + " ]    替换字符:[ " + run->find + " ] ==> [ " + run->replace + " ]";
    launch.inputs = std::move(in);
    return launch;
}

Job::~Job() { Join(); }

void Job::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Execute(); });
}

void Job::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

std::unique_ptr<Job> MakeJob(const JobInputs &inputs, JobEvents &events, std::stop_token stop)
{
    return std::visit(
        [&events, &stop](auto in) -> std::unique_ptr<Job> {
            using T = std::decay_t<decltype(in)>;
            if (stop.stop_possible())
                in.stop = std::move(stop);
            if constexpr (std::is_same_v<T, ReplaceInputs>)
                return std::make_unique<ReplaceThread>(std::move(in), events);
            else if constexpr (std::is_same_v<T, FindInputs>)
                return std::make_unique<FindThread>(std::move(in), events);
            else if constexpr (std::is_same_v<T, UndoInputs>)
                return std::make_unique<UndoThread>(std::move(in), events);
            else
                return std::make_unique<RestoreThread>(std::move(in), events);
        },
        inputs);
}

namespace {

// What a one-file preview or find reports: its diff or lines, or why it has none.
class PreviewCatcher final : public JobEvents {
public:
    void currentFolder(std::string) override { }
    void progressStep() override { }
    void addRow(ResultRow row) override
    {
        if (!row.success)
            failure = std::move(row.remark);
    }
    void changeRow(RowChange) override { }
    void endedEarly(std::string reason) override { failure = std::move(reason); }
    void previewed(FileDiff text) override { diff = std::move(text); }
    void foundLines(FoundLines found) override { lines = std::move(found); }
    void completed() override { }

    FileDiff diff;
    FoundLines lines;
    std::optional<std::string> failure;
};

// The one-file job that outcome launches, run on this thread; throws Error with the refusal, or
// with the file's failure.
PreviewCatcher RunOneFile(const CommandOutcome &outcome)
{
    if (const auto *refusal = std::get_if<Refusal>(&outcome))
        throw Error(refusal->message);
    PreviewCatcher events;
    MakeJob(std::get<LaunchData>(outcome).inputs, events)->Execute();
    if (events.failure)
        throw Error(*events.failure);
    return events;
}

}  // namespace

FileDiff PreviewFile(ReplaceFields fields, const std::string &path, const CodePage &names, const Encodings &files)
{
    fields.preview = true;
    fields.threads = 1;     // on this thread: one file
    fields.claims.clear();  // writes nothing, so claims nothing
    fields.only = std::vector<std::string>{path};
    return RunOneFile(PrepareReplace(fields, names, files)).diff;
}

FoundLines FindLines(FindFields fields, const std::string &path, const CodePage &names, const Encodings &files)
{
    fields.lines = true;
    fields.count = false;  // the row has its count already
    fields.threads = 1;
    fields.only = std::vector<std::string>{path};
    return RunOneFile(PrepareFind(fields, names, files)).lines;
}

}  // namespace quandrel
