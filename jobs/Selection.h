// Which files and folders a walk takes beyond the format: the exclusion list, version-control
// folders, hidden names and git's ignore rules. The walk asks once per folder listed (which
// may read that folder's ".gitignore") and once per entry; an excluded folder is never entered.
// Plain C++, shared read-only by the listing threads.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jobs/GitIgnore.h"
#include "jobs/NamePatterns.h"
#include "platform/Encoding.h"
#include "platform/FileSystem.h"

namespace quandrel {

struct SelectOptions {
    std::string exclude;      // the exclusion list: file-name bytes, as typed
    bool includeVcs = false;  // enter ".git", ".hg", ".svn", ".bzr", "_darcs" and "CVS" folders
    bool gitignore = false;   // skip what git ignores
    bool noHidden = false;    // skip names that begin with "."
};

// Version-control folders, never entered unless asked: a rewrite there breaks the repository.
bool IsVcsFolderName(std::string_view name);

class Selection final {
public:
    // What a folder's entries are judged by: the ignore rules in force there and its path from
    // the repository's top.
    struct Rules {
        std::shared_ptr<const IgnoreLevel> ignore;
        std::string path;  // "" or "a/b/"
        bool git = false;  // inside a repository, with git's rules on
    };
    using Warnings = std::vector<std::pair<std::string, std::string>>;  // path, why

    Selection() = default;  // takes every entry
    // folder: normalised, with its final "/". Throws quandrel::Error for a malformed exclusion
    // list. Reads the rules above folder (and notes files it cannot read in RootWarnings).
    Selection(const SelectOptions &options, const std::string &folder, const Encodings &names = Encodings(),
              const GitEnvironment &env = GitEnvironment::FromProcess());

    const Rules &Root() const { return m_root; }
    const Warnings &RootWarnings() const { return m_rootWarnings; }
    // The chosen folder itself is ignored by the rules above it: nothing is taken.
    bool TakesNothing() const { return m_rootIgnored; }
    // The rules for a folder just listed (folder with its final "/"): those it inherited, with
    // its own ".gitignore" when it has one; a file that cannot be read is added to warnings.
    Rules Listed(const Rules &inherited, const std::string &folder, const std::vector<fs::DirEntry> &entries,
                 Warnings &warnings) const;
    // What a folder below a listed one inherits.
    Rules Below(const Rules &listed, const std::string &name) const;
    bool Takes(const Rules &listed, const fs::DirEntry &entry) const;

private:
    std::shared_ptr<const IgnoreLevel> RepositoryLevels(const GitRepository &repo, Warnings &warnings) const;
    std::shared_ptr<const IgnoreLevel> ReadLevel(const std::string &file, std::string base,
                                                 std::shared_ptr<const IgnoreLevel> above, bool mustExist,
                                                 Warnings &warnings) const;

    SelectOptions m_options;
    NamePatterns m_exclude;
    GitEnvironment m_env;
    Rules m_root;
    Warnings m_rootWarnings;
    bool m_rootIgnored = false;
    bool m_any = false;  // anything to check at all
};

}  // namespace quandrel
