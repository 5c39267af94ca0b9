/*
 * Checks and prepares the start commands' file choices: the format list, the selection options and
 * whole-word matching. Each checker returns an empty string when the input is sound, or the
 * refusal message, so callers can show it directly. PrepareSelection writes the typed options into
 * the job plan and builds the shared Selection there.
 */
#include "jobs/CommandChoices.h"

#include "common/Error.h"
#include "jobs/NamePatterns.h"
#include "jobs/Selection.h"

namespace quandrel::detail {

std::string FormatListProblem(const std::string &format, bool replace, const Encodings &names)
{
    try {
        const NamePatterns list(format, NamePatterns::Use::Formats, names);
        if (replace && list.Names("*.mvk"))
            return "文件格式不能为\"Quandrel\"的备份文件格式[.mvk]!";
    } catch (const Error &e) {
        return e.what();
    }
    return {};
}

std::string TrimmedList(const std::string &format)
{
    // Only spaces and tabs are trimmed. For "  *.c\t", from is 2 and the last non-blank byte is at
    // index 4, so the result is substr(2, 3), which is "*.c".
    const std::size_t from = format.find_first_not_of(" \t");
    if (from == std::string::npos)
        return {};
    return format.substr(from, format.find_last_not_of(" \t") + 1 - from);
}

std::string PrepareSelection(const SelectOptions &typed, const CodePage &names, const Encodings &files,
                             const std::string &folder, JobPlan &plan)
{
    plan.select = typed;
    // plan.select already holds the typed options if encoding fails, and no selection is built in
    // that case.
    const std::optional<std::string> exclude = names.Encode(typed.exclude);
    if (!exclude)
        return "排除的格式含有当前编码[" + names.Name() + "]无法表示的字符!";
    plan.select.exclude = *exclude;
    try {
        plan.selection = std::make_shared<const Selection>(plan.select, folder, files);
    } catch (const Error &e) {
        return e.what();
    }
    return {};
}

std::string ChoicesText(const SelectOptions &typed, bool word)
{
    std::string text;
    // Parts are joined by single spaces with no leading space.
    const auto add = [&text](const std::string &part) { text += (text.empty() ? "" : " ") + part; };
    if (!TrimmedList(typed.exclude).empty())
        add("排除[" + TrimmedList(typed.exclude) + "]");
    if (typed.includeVcs)
        add("含版本库文件夹");
    if (typed.gitignore)
        add("遵循.gitignore");
    if (typed.noHidden)
        add("不含隐藏文件");
    if (word)
        add("全字匹配");
    return text;
}

}  // namespace quandrel::detail
