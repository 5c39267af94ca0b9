// Git's ignore rules, read the way git reads them, so that a walk skips what git would ignore
// without asking git or reading its index: every ".gitignore" from the repository's top down,
// the repository's "info/exclude" and the user's excludes file (core.excludesFile, else
// $XDG_CONFIG_HOME/git/ignore), the last two anchored at the top. Rules are bytes: a name in
// any encoding matches the bytes of its rule. Plain C++, no global state: the environment
// comes in as a value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quandrel {

// Where the user's git settings are: what HOME and XDG_CONFIG_HOME say, and whether the
// system-wide settings are read (GIT_CONFIG_NOSYSTEM unset).
struct GitEnvironment {
    std::string home, xdgConfigHome;
    bool systemConfig = true;
    static GitEnvironment FromProcess();
};

struct IgnoreRule {
    std::string pattern;   // without "!", the leading "/" and the final "/"
    bool negated = false;  // "!": a name it matches is kept
    bool foldersOnly = false;
    bool anyLevel = false;  // no "/" in it: matched against the name at every level below
    // How it is compared: as a glob, or (most rules) as plain text or a plain ending after "*".
    enum class Shape { Glob, Exact, EndsWith } shape = Shape::Glob;
    std::string literal;  // the text of an Exact or EndsWith rule
};

// Rules from one file's text: a UTF-8 byte-order mark skipped, "#" comments and blank lines
// dropped, unescaped trailing spaces trimmed. A pattern that can never match (an unclosed "[")
// is kept, as git keeps it, and named in problems.
std::vector<IgnoreRule> ParseIgnoreRules(std::string_view text, std::vector<std::string> *problems = nullptr);

// The rules in force in a folder: its own file's, then those of the folders above, up to the
// user's excludes file. base is the folder's path from the repository's top ("" or "a/b/").
struct IgnoreLevel {
    std::string base;
    std::vector<IgnoreRule> rules;
    std::shared_ptr<const IgnoreLevel> above;
    // Where each rule may match, so that an entry meets only the few rules that can match it
    // (a tree's top file often holds a hundred). Made by IndexIgnoreRules; without it every
    // rule is tried. Rule numbers run from the last rule to the first.
    bool indexed = false;
    std::unordered_map<std::string, std::vector<std::size_t>> byName;    // plain names at any level
    std::unordered_map<std::string, std::vector<std::size_t>> byEnding;  // "*.ext" at any level, by ext
    std::vector<std::size_t> others;
};

// Fills the level's index from its rules.
void IndexIgnoreRules(IgnoreLevel &level);

// Whether git ignores the entry at path (from the repository's top, no final "/"): the last
// rule that matches, in the deepest file that has one, decides.
bool GitIgnores(const IgnoreLevel *level, std::string_view path, bool folder);

// The repository that holds folder (an absolute path with its final "/"), if any.
struct GitRepository {
    std::string top;     // its work tree, with the final "/"
    std::string gitDir;  // its ".git" folder (followed when ".git" is a "gitdir:" file), with the final "/"
};
std::optional<GitRepository> FindRepository(const std::string &folder);

// The excludes file git reads for the repository: core.excludesFile from the settings (system,
// user, repository; the last one set wins), else $XDG_CONFIG_HOME/git/ignore.
std::string ExcludesFile(const GitRepository &repo, const GitEnvironment &env);

}  // namespace quandrel
