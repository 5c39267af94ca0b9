#include "jobs/Commands.h"

#include <climits>
#include <optional>
#include <vector>

#include "common/Fun.h"
#include "jobs/U_FindThread.h"
#include "jobs/U_ReplaceThread.h"
#include "jobs/U_RestoreThread.h"
#include "platform/FileSystem.h"

namespace quandrel {

namespace {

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

Refusal NoFiles(const std::string &patternUtf8)
{
    return Refusal{"文件夹无[" + patternUtf8 + "]类型文件,操作失败!", kChoose};
}

int ClampTotal(std::int64_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

std::int64_t CountIn(const std::string &folderText, bool subFolders, const std::string &suffix, CharRule rule)
{
    const std::string folder = NormalizeFolderPath(folderText, fs::kPathStyle);
    std::vector<fs::DirEntry> entries;
    if (!fs::ListFolder(folder, entries))
        return 0;
    std::int64_t total = 0;
    for (const fs::DirEntry &entry : entries) {
        if (entry.kind == fs::EntryKind::Folder) {
            if (subFolders)
                total += CountIn(NormalizeFolderPath(folder + entry.name, fs::kPathStyle), subFolders, suffix, rule);
        } else if (entry.kind == fs::EntryKind::File && !fs::IsTempFileName(entry.name)) {
            if (suffix == ".*" || AsciiLower(SplitPath(folder + entry.name, fs::kPathStyle, rule).ext) == suffix)
                ++total;
        }
    }
    return total;
}

}  // namespace

std::int64_t CountMatchingFiles(const std::string &folder, bool subFolders, const std::string &suffix, CharRule rule)
{
    return CountIn(folder, subFolders, AsciiLower(suffix), rule);
}

CommandOutcome PrepareReplace(const ReplaceFields &fields, const CodePage &codePage)
{
    // F is empty only when typed empty: an all-space folder stays as it is and is "not valid".
    const std::string folderUtf8 = NormalizeFolderPath(fields.folder, fs::kPathStyle);
    if (folderUtf8.empty())
        return Refusal{"请选择需要替换的文件夹!", kChoose};
    ReplaceInputs in;
    if (auto r = EncodeField(codePage, fields.folder, "需要替换的文件夹", in.folder))
        return *r;
    const std::string folder = NormalizeFolderPath(in.folder, fs::kPathStyle);
    if (!fs::FolderExists(folder))
        return Refusal{"需要替换的文件夹无效!", kInvalid};
    if (fields.find.empty())
        return Refusal{"需要查找的内容不能为空!", kInvalid};
    if (auto r = EncodeField(codePage, fields.find, "需要查找的内容", in.find))
        return *r;
    if (auto r = EncodeField(codePage, fields.replace, "替换的内容", in.replace))
        return *r;
    if (in.find == in.replace)
        return Refusal{"查找和替换的内容不能相等!", kInvalid};
    if (auto r = EncodeField(codePage, fields.format, "文件格式", in.format))
        return *r;
    const std::string pattern = AsciiLower(RemoveSpaces(in.format));
    if (auto r = CheckPattern(pattern, true))
        return *r;
    const std::string patternUtf8 = codePage.Decode(pattern);

    const std::int64_t total =
        CountMatchingFiles(folder, fields.subFolders, RightChars(pattern, pattern.size() - 1), codePage.Rule());
    if (total <= 0)
        return NoFiles(patternUtf8);

    in.caseSensitive = fields.caseSensitive;
    in.backup = fields.backup;
    in.subFolders = fields.subFolders;
    in.rule = codePage.Rule();
    in.codePage = codePage.Name();
    LaunchData launch;
    launch.folder = codePage.Decode(folder);
    launch.pattern = patternUtf8;
    launch.fileTotal = ClampTotal(total);
    launch.caption = "Quandrel - 替换结果";
    launch.titleLine = "文件: [ " + patternUtf8 + " ]    替换字符:[ " + fields.find + " ] ==> [ " + fields.replace + " ]";
    launch.inputs = std::move(in);
    return launch;
}

CommandOutcome PrepareFind(const FindFields &fields, const CodePage &codePage)
{
    const std::string folderUtf8 = NormalizeFolderPath(fields.folder, fs::kPathStyle);
    if (folderUtf8.empty())
        return Refusal{"请选择需要查找的文件夹!", kChoose};
    FindInputs in;
    if (auto r = EncodeField(codePage, fields.folder, "需要查找的文件夹", in.folder))
        return *r;
    const std::string folder = NormalizeFolderPath(in.folder, fs::kPathStyle);
    if (!fs::FolderExists(folder))
        return Refusal{"需要查找的文件夹无效!", kInvalid};
    if (auto r = EncodeField(codePage, fields.format, "文件格式", in.format))
        return *r;
    const std::string pattern = AsciiLower(RemoveSpaces(in.format));
    if (auto r = CheckPattern(pattern, false))
        return *r;
    // The find text is not checked, but it must reach the job as bytes of the code page.
    if (auto r = EncodeField(codePage, fields.find, "需要查找的内容", in.find))
        return *r;
    const std::string patternUtf8 = codePage.Decode(pattern);

    const std::int64_t total =
        CountMatchingFiles(folder, fields.subFolders, RightChars(pattern, pattern.size() - 1), codePage.Rule());
    if (total <= 0)
        return NoFiles(patternUtf8);

    in.caseSensitive = fields.caseSensitive;
    in.subFolders = fields.subFolders;
    in.rule = codePage.Rule();
    in.codePage = codePage.Name();
    LaunchData launch;
    launch.folder = codePage.Decode(folder);
    launch.pattern = patternUtf8;
    launch.fileTotal = ClampTotal(total);
    launch.caption = "Quandrel - 查找结果";
    launch.titleLine = "查找文件: [ " + patternUtf8 + " ]    包含字符:[ " + fields.find + " ]";
    launch.inputs = std::move(in);
    return launch;
}

CommandOutcome PrepareRestore(const RestoreFields &fields, const CodePage &codePage)
{
    const std::string folderUtf8 = NormalizeFolderPath(fields.folder, fs::kPathStyle);
    if (folderUtf8.empty())
        return Refusal{"请选择需要还原的文件夹!", kChoose};
    RestoreInputs in;
    if (auto r = EncodeField(codePage, fields.folder, "需要还原的文件夹", in.folder))
        return *r;
    const std::string folder = NormalizeFolderPath(in.folder, fs::kPathStyle);
    if (!fs::FolderExists(folder))
        return Refusal{"需要还原的文件夹无效!", kInvalid};

    const std::string pattern = "*.mvk";
    const std::int64_t total = CountMatchingFiles(folder, fields.subFolders, ".mvk", codePage.Rule());
    if (total <= 0)
        return NoFiles(pattern);

    in.restore = fields.restore;
    in.deleteBackups = fields.deleteBackups;
    in.subFolders = fields.subFolders;
    in.rule = codePage.Rule();
    in.codePage = codePage.Name();
    LaunchData launch;
    launch.folder = codePage.Decode(folder);
    launch.pattern = pattern;
    launch.fileTotal = ClampTotal(total);
    launch.caption = "Quandrel - 还原结果";
    launch.titleLine = "还原文件: [ " + pattern + " ]";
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

std::unique_ptr<Job> MakeJob(const JobInputs &inputs, JobEvents &events)
{
    return std::visit(
        [&events](const auto &in) -> std::unique_ptr<Job> {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, ReplaceInputs>)
                return std::make_unique<ReplaceThread>(in, events);
            else if constexpr (std::is_same_v<T, FindInputs>)
                return std::make_unique<FindThread>(in, events);
            else
                return std::make_unique<RestoreThread>(in, events);
        },
        inputs);
}

}  // namespace quandrel
