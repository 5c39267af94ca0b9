/*
 * Finds out which files git would ignore. FindRepository walks up from a folder to the nearest
 * ".git" and follows a "gitdir:" link. ExcludesFile reads the settings files in git's order to
 * find the global ignore file. ParseIgnoreRules turns ignore-file text into rules, each with a
 * shape that lets plain names and "*.ext" endings skip glob matching. IndexIgnoreRules may then
 * file a level's rules by name and extension. GitIgnores asks each level from the given one
 * upwards, and the first level with a matching rule decides.
 */
#include "jobs/GitIgnore.h"

#include <sys/stat.h>

#include <cstdlib>

#include "common/Error.h"
#include "common/Fun.h"
#include "common/Glob.h"
#include "platform/FileSystem.h"

namespace quandrel {

namespace {

// Trailing spaces go unless a "\" quotes them, as git trims them.
std::string_view TrimTrailingSpaces(std::string_view line)
{
    // lastSpace marks where the current run of spaces began. Any other character ends the run, so
    // only a run that reaches the end is cut. For example, "a b  " keeps 3 bytes and becomes "a
    // b".
    std::size_t keep = line.size(), lastSpace = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            if (lastSpace == std::string_view::npos)
                lastSpace = i;
            continue;
        }
        // A backslash skips the character after it, so an escaped space neither starts nor ends a
        // run. A lone backslash at the end leaves the line whole.
        if (line[i] == '\\' && ++i == line.size())
            return line;
        lastSpace = std::string_view::npos;
    }
    if (lastSpace != std::string_view::npos)
        keep = lastSpace;
    return line.substr(0, keep);
}

bool IsFolder(const std::string &path)
{
    struct stat st { };
    // stat follows symbolic links, so a link to a folder counts as a folder here, and a link to a
    // file as a regular file below.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegular(const std::string &path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ReadSmallFile(const std::string &path)
{
    try {
        // Reads at most 64 MiB (64 << 20 bytes).
        return fs::ReadWholeFile(path, 64u << 20);
    } catch (const Error &) {
        return {};  // a settings file that cannot be read sets nothing
    }
}

// A settings value: quotes removed, escapes undone, a comment outside quotes dropped.
std::string ConfigValue(std::string_view raw)
{
    std::string out, pendingSpace;
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Outside quotes, "#" or ";" starts a comment that runs to the end of the value.
        if (!quoted && (c == '#' || c == ';'))
            break;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // The escapes "\n" and "\t" become a newline and a tab, and any other escaped character
        // stands for itself. A backslash as the last character is kept as it is.
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            out += pendingSpace + (e == 'n' ? '\n' : e == 't' ? '\t' : e);
            pendingSpace.clear();
            continue;
        }
        // Unquoted blanks are held back and written only when more text follows. This drops
        // leading and trailing blanks but keeps the ones between words, so ` "a b" # c` gives "a
        // b".
        if (!quoted && (c == ' ' || c == '\t')) {
            if (!out.empty())
                pendingSpace += c;
            continue;
        }
        out += pendingSpace + c;
        pendingSpace.clear();
    }
    return out;
}

// core.excludesFile as one settings file sets it, if it does.
std::optional<std::string> ExcludesSetting(const std::string &text)
{
    std::optional<std::string> found;
    bool inCore = false;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + from, end - from);
        from = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // A header with no "]" gives an empty name and leaves the core section.
        if (line.starts_with('[')) {
            const std::size_t close = line.find(']');
            inCore = AsciiLower(line.substr(1, close == std::string_view::npos ? 0 : close - 1)) == "core";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inCore || eq == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.remove_suffix(1);
        // The key is matched without regard to case. A later assignment in the same file replaces
        // an earlier one.
        if (AsciiLower(key) == "excludesfile")
            found = ConfigValue(line.substr(eq + 1));
    }
    return found;
}

}  // namespace

GitEnvironment GitEnvironment::FromProcess()
{
    GitEnvironment env;
    if (const char *home = std::getenv("HOME"))
        env.home = home;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"))
        env.xdgConfigHome = xdg;
    // Any value of GIT_CONFIG_NOSYSTEM, even an empty one, turns the system settings off.
    env.systemConfig = std::getenv("GIT_CONFIG_NOSYSTEM") == nullptr;
    return env;
}

std::vector<IgnoreRule> ParseIgnoreRules(std::string_view text, std::vector<std::string> *problems)
{
    // A UTF-8 byte-order mark at the start is dropped.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::vector<IgnoreRule> rules;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r'))  // CR LF files, as git reads them
            line.remove_suffix(1);
        // Comments and empty lines are dropped before trimming, so a line of only spaces is
        // dropped later, once it has been trimmed to nothing.
        if (line.empty() || line.front() == '#')
            continue;
        line = TrimTrailingSpaces(line);
        IgnoreRule rule;
        if (line.starts_with('!')) {
            rule.negated = true;
            line.remove_prefix(1);
        }
        if (line.ends_with('/')) {
            rule.foldersOnly = true;
            line.remove_suffix(1);
        }
        if (line.empty())
            continue;
        // anyLevel is decided before the leading "/" is removed, so "/doc" is tied to the level's
        // base while "doc" matches at any depth.
        rule.anyLevel = line.find('/') == std::string_view::npos;
        if (line.starts_with('/'))
            line.remove_prefix(1);
        rule.pattern = std::string(line);
        if (!HasGlobChars(rule.pattern)) {
            rule.shape = IgnoreRule::Shape::Exact;
            rule.literal = rule.pattern;
        } else if (rule.anyLevel && rule.pattern.size() > 1 && rule.pattern[0] == '*' &&
                   !HasGlobChars(std::string_view(rule.pattern).substr(1))) {
            rule.shape = IgnoreRule::Shape::EndsWith;
            rule.literal = rule.pattern.substr(1);
        }
        // A pattern with a problem is reported but kept as a rule.
        if (problems) {
            if (const std::string problem = GlobProblem(rule.pattern); !problem.empty())
                problems->push_back("[" + std::string(line) + "] " + problem);
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

namespace {

bool RuleMatches(const IgnoreRule &rule, std::string_view text)
{
    switch (rule.shape) {
    case IgnoreRule::Shape::Exact:
        return text == rule.literal;
    case IgnoreRule::Shape::EndsWith:
        return text.ends_with(rule.literal);
    case IgnoreRule::Shape::Glob:
        break;
    }
    // Rules tied to the base are matched with kGlobPathName set. Any-level rules are matched with
    // no flags, against the bare name.
    return GlobMatch(rule.pattern, text, rule.anyLevel ? 0u : unsigned{kGlobPathName});
}

// The text after the last "." of a name or an ending; nullopt when it has none. A name that
// ends with an ending holding a "." has the same text after its last ".".
std::optional<std::string_view> Extension(std::string_view text)
{
    // "a.tar.gz" gives "gz" and ".log" gives "log". An EndsWith literal such as "_test.go" has the
    // extension "go", as does every name that ends with it.
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    return text.substr(dot + 1);
}

// Whether the rules of one level decide about the entry: the last rule that matches does.
std::optional<bool> LevelDecides(const IgnoreLevel &level, std::string_view name, std::string_view within, bool folder)
{
    const auto decides = [&](std::size_t i) {
        const IgnoreRule &rule = level.rules[i];
        // A folders-only rule never decides for a file. Any-level rules see the entry's name; the
        // others see its path below the level's base.
        return !(rule.foldersOnly && !folder) && RuleMatches(rule, rule.anyLevel ? name : within);
    };
    if (!level.indexed) {
        // Rules are tried from the last one to the first, so a later rule overrides an earlier
        // one. The result is true for "ignored" and false for a negated rule.
        for (std::size_t i = level.rules.size(); i-- > 0;) {
            if (decides(i))
                return !level.rules[i].negated;
        }
        return std::nullopt;
    }
    static const std::vector<std::size_t> kNone;
    const auto listed = [](const auto &map, std::optional<std::string_view> key) -> const std::vector<std::size_t> & {
        if (!key)
            return kNone;
        const auto it = map.find(std::string(*key));
        return it == map.end() ? kNone : it->second;
    };
    // Three lists of rule numbers, each from the last rule to the first: merged, the highest first.
    const std::vector<std::size_t> *lists[] = {&listed(level.byName, name), &listed(level.byEnding, Extension(name)),
                                               &level.others};
    std::size_t at[3] = {0, 0, 0};
    for (;;) {
        int best = -1;
        for (int l = 0; l < 3; ++l) {
            if (at[l] < lists[l]->size() && (best < 0 || (*lists[l])[at[l]] > (*lists[best])[at[best]]))
                best = l;
        }
        if (best < 0)
            return std::nullopt;
        const std::size_t i = (*lists[best])[at[best]++];
        if (decides(i))
            return !level.rules[i].negated;
    }
}

}  // namespace

void IndexIgnoreRules(IgnoreLevel &level)
{
    level.byName.clear();
    level.byEnding.clear();
    level.others.clear();
    // Rule numbers are pushed from the highest down, which gives LevelDecides its descending
    // lists. Base-tied rules, globs and endings with no "." go to others.
    for (std::size_t i = level.rules.size(); i-- > 0;) {
        const IgnoreRule &rule = level.rules[i];
        if (rule.anyLevel && rule.shape == IgnoreRule::Shape::Exact)
            level.byName[rule.literal].push_back(i);
        else if (const auto ext = Extension(rule.literal);
                 rule.anyLevel && rule.shape == IgnoreRule::Shape::EndsWith && ext)
            level.byEnding[std::string(*ext)].push_back(i);
        else
            level.others.push_back(i);
    }
    level.indexed = true;
}

bool GitIgnores(const IgnoreLevel *level, std::string_view path, bool folder)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The given level is asked first, then each level above it. A level only counts when path lies
    // under its base. When no rule matches anywhere, the entry is not ignored.
    for (; level; level = level->above.get()) {
        if (!path.starts_with(level->base))
            continue;
        if (const auto decided = LevelDecides(*level, name, path.substr(level->base.size()), folder))
            return *decided;
    }
    return false;
}

std::optional<GitRepository> FindRepository(const std::string &folder)
{
    std::string dir = folder;
    // dir is expected to end with "/", because ".git" is appended to it directly.
    for (;;) {
        const std::string dotGit = dir + ".git";
        if (IsFolder(dotGit))
            return GitRepository{dir, dotGit + "/"};
        if (IsRegular(dotGit)) {
            // A linked work tree or a submodule: ".git" names the real folder.
            std::string text = ReadSmallFile(dotGit);
            if (text.starts_with("gitdir:")) {
                // ConfigValue drops the blanks after "gitdir:". The trailing newline survives it
                // and is removed below. A relative target is taken from the folder that holds
                // ".git".
                std::string target = ConfigValue(std::string_view(text).substr(7));
                while (!target.empty() && (target.back() == '\n' || target.back() == '\r'))
                    target.pop_back();
                if (!target.starts_with('/'))
                    target = dir + target;
                return GitRepository{dir, NormalizeFolderPath(target, fs::kPathStyle)};
            }
        }
        // The search stops at "/" or when no parent folder is left. A ".git" file without
        // "gitdir:" is passed over like a missing one.
        if (dir.size() <= 1)
            return std::nullopt;
        dir = FolderPart(dir.substr(0, dir.size() - 1), fs::kPathStyle, CharRule::SingleByte);
        if (dir.empty())
            return std::nullopt;
    }
}

std::string ExcludesFile(const GitRepository &repo, const GitEnvironment &env)
{
    // XDG_CONFIG_HOME is used first, then HOME + "/.config". With neither, there is no XDG folder.
    const std::string xdg =
        env.xdgConfigHome.empty() ? (env.home.empty() ? "" : env.home + "/.config") : env.xdgConfigHome;
    std::vector<std::string> settings;
    if (env.systemConfig)
        settings.push_back("/etc/gitconfig");
    if (!xdg.empty())
        settings.push_back(xdg + "/git/config");
    if (!env.home.empty())
        settings.push_back(env.home + "/.gitconfig");
    settings.push_back(repo.gitDir + "config");
    std::optional<std::string> chosen;
    // Files are read from system to repository, so the last one that sets the value wins. A
    // missing or unreadable file sets nothing.
    for (const std::string &file : settings) {
        if (auto value = ExcludesSetting(ReadSmallFile(file)))
            chosen = std::move(value);
    }
    if (chosen) {
        // "~/x" becomes HOME + "/x".
        if (chosen->starts_with("~/"))
            return env.home + chosen->substr(1);
        return *chosen;
    }
    // Without a setting, git's default is XDG + "/git/ignore". With no XDG folder, the result is
    // empty.
    return xdg.empty() ? std::string() : xdg + "/git/ignore";
}

}  // namespace quandrel
