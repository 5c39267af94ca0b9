/*
 * Decides which entries a walk takes: the exclusion patterns, hidden names, version-control
 * folders and, when asked, git's ignore rules. The constructor stacks the repository's rule files
 * (the global excludes file, then info/exclude) and each ".gitignore" from the repository's top
 * down to the chosen folder's parent. It also notes whether the chosen folder is itself ignored.
 * During the walk, Listed adds a folder's own ".gitignore" or restarts at a nested repository's
 * top, Below extends the path for a subfolder, and Takes judges each entry against those Rules.
 */
#include "jobs/Selection.h"

#include <cerrno>

#include "common/Error.h"
#include "common/Fun.h"

namespace quandrel {

namespace {

// Rule files are read up to 64 MiB (64 << 20 bytes), the limit handed to ReadWholeFile.
constexpr std::uint64_t kMaxRulesFile = 64u << 20;

}  // namespace

bool IsVcsFolderName(std::string_view name)
{
    return name == ".git" || name == ".hg" || name == ".svn" || name == ".bzr" || name == "_darcs" || name == "CVS";
}

Selection::Selection(const SelectOptions &options, const std::string &folder, const Encodings &names,
                     const GitEnvironment &env)
    : m_options(options), m_env(env), m_any(true)
{
    if (!options.exclude.empty())
        m_exclude = NamePatterns(options.exclude, NamePatterns::Use::Exclusions, names);
    if (!options.gitignore)
        return;
    const std::optional<GitRepository> repo = FindRepository(folder);
    if (!repo)
        return;  // outside a repository git ignores nothing
    std::shared_ptr<const IgnoreLevel> level = RepositoryLevels(*repo, m_rootWarnings);
    // The rules of each folder from the top down to the chosen one, which the walk reads itself.
    std::string path;
    // Example: top "/r/" and folder "/r/a/b/" give rest "a/b/". The loop reads /r/.gitignore to
    // judge "a", then /r/a/.gitignore (base "a/") to judge "a/b", leaving path "a/b/". Since
    // folder ends in "/", every find meets a slash.
    std::string_view rest = std::string_view(folder).substr(repo->top.size());
    while (!rest.empty()) {
        level = ReadLevel(repo->top + path + ".gitignore", path, level, false, m_rootWarnings);
        const std::size_t slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
        if (GitIgnores(level.get(), path + name, true) || (!options.includeVcs && IsVcsFolderName(name)))
            m_rootIgnored = true;
        path += name + "/";
    }
    m_root = Rules{std::move(level), path, true};
}

std::shared_ptr<const IgnoreLevel> Selection::ReadLevel(const std::string &file, std::string base,
                                                        std::shared_ptr<const IgnoreLevel> above, bool mustExist,
                                                        Warnings &warnings) const
{
    std::string text;
    try {
        text = fs::ReadWholeFile(file, kMaxRulesFile, fs::LinkPolicy::Refuse);
    } catch (const Error &e) {
        // A missing file is skipped quietly. One that exists, or that the listing showed
        // (mustExist), but cannot be read gets a warning, and the levels above stay in force.
        if (mustExist || fs::FileExists(file))
            warnings.emplace_back(file, std::string("无法读取忽略规则文件,其中的规则未使用: ") + e.what());
        return above;
    }
    std::vector<std::string> problems;
    auto level = std::make_shared<IgnoreLevel>();
    level->rules = ParseIgnoreRules(text, &problems);
    for (const std::string &problem : problems)
        warnings.emplace_back(file, "忽略规则文件中的规则无效,不会匹配任何文件: " + problem);
    // A file without a single valid rule adds no level to the chain.
    if (level->rules.empty())
        return above;
    level->base = std::move(base);
    level->above = std::move(above);
    IndexIgnoreRules(*level);
    return level;
}

std::shared_ptr<const IgnoreLevel> Selection::RepositoryLevels(const GitRepository &repo, Warnings &warnings) const
{
    std::shared_ptr<const IgnoreLevel> level;
    if (const std::string global = ExcludesFile(repo, m_env); !global.empty())
        level = ReadLevel(global, "", level, false, warnings);
    // The info/exclude level is stacked above the global excludes file's level.
    return ReadLevel(repo.gitDir + "info/exclude", "", level, false, warnings);
}

Selection::Rules Selection::Listed(const Rules &inherited, const std::string &folder,
                                   const std::vector<fs::DirEntry> &entries, Warnings &warnings) const
{
    if (!inherited.git)
        return inherited;
    Rules rules = inherited;
    bool hasRules = false;
    for (const fs::DirEntry &entry : entries) {
        // A repository inside the tree has rules of its own, from its top.
        if (entry.name == ".git" && !inherited.path.empty() && entry.kind != fs::EntryKind::Other) {
            if (const std::optional<GitRepository> nested = FindRepository(folder); nested && nested->top == folder) {
                rules.ignore = RepositoryLevels(*nested, warnings);
                rules.path.clear();
            }
        }
        hasRules = hasRules || (entry.name == ".gitignore" && entry.kind == fs::EntryKind::File);
    }
    // This is read after the loop so that a ".gitignore" listed before ".git" still stacks on the
    // nested repository's levels.
    if (hasRules)
        rules.ignore = ReadLevel(folder + ".gitignore", rules.path, rules.ignore, true, warnings);
    return rules;
}

Selection::Rules Selection::Below(const Rules &listed, const std::string &name) const
{
    if (!listed.git)
        return listed;
    return Rules{listed.ignore, listed.path + name + "/", true};
}

bool Selection::Takes(const Rules &listed, const fs::DirEntry &entry) const
{
    // A default-constructed Selection takes every entry.
    if (!m_any)
        return true;
    const bool folder = entry.kind == fs::EntryKind::Folder;
    if (m_options.noHidden && entry.name.starts_with('.'))
        return false;
    if (folder && !m_options.includeVcs && IsVcsFolderName(entry.name))
        return false;
    if (m_exclude.Excludes(entry.name, folder))
        return false;
    // Git's rules get the entry's path from the repository's top, e.g. "a/b/" plus the name.
    return !(listed.git && listed.ignore && GitIgnores(listed.ignore.get(), listed.path + entry.name, folder));
}

}  // namespace quandrel
