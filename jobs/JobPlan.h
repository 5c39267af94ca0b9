// What a job works on, as one value: which files (the folder, the sub-folders flag, the format
// and the listing the count made with it), matched how (the texts and the letter-case rule) and
// read how (each file's encoding, the line-break and backup options). Each start command, in the
// windows or on the command line, builds one; the count and the jobs take nothing else.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "jobs/JobEvents.h"
#include "jobs/NamePatterns.h"
#include "jobs/Selection.h"
#include "platform/Encoding.h"
#include "platform/RunStore.h"
#include "platform/TreeClaim.h"

namespace quandrel {

class RegexMatcher;

namespace detail {
class TreeListing;
}

inline constexpr const char *kChangedAfterPreview = "文件在预览后已被修改,未替换.";

enum class JobKind { Replace, Find, Restore };

// Which files a job's format takes, written once for the count, the listing and the walks.
// Two readings of the format stand side by side, because they differ on purpose:
// - Counts: what the count before a job counts, the gauge's maximum. The pattern is the format
//   without spaces, lower-cased, less its first byte ("*.txt" -> ".txt"; ".*" is every file).
// - Takes: what the job's walk takes. The walks drop every "#" and "?" (the Replace walk every
//   "*" too), so "*.t#xt" counts ".t#xt" files and takes ".txt" ones; the Replace walk never
//   takes a ".mvk" backup, the Find walk does.
// A format list ("*.c; *.h", see NamePatterns) is one reading for both: the count counts what
// the walk takes, ".mvk" backups never in a Replace.
// A Restore counts and takes exactly the ".mvk" backups. Extensions are compared lower-cased,
// as they are shown: a format with other than ASCII in it is compared with each name's extension
// decoded by the name rule (valid UTF-8 as it is, else the legacy code page), so "*.文档" takes
// a name in UTF-8 and one in GBK bytes alike.
class FormatFilter final {
public:
    FormatFilter() = default;  // counts and takes nothing
    // format: file-name bytes as typed; names: how names (and the format) are decoded. Every "/"
    // and "." byte of a name counts as such, whatever the code page, so no character rule is
    // needed to find an extension. Throws quandrel::Error for a malformed format list.
    FormatFilter(JobKind kind, std::string_view format, const Encodings &names = Encodings());

    bool Counts(std::string_view name) const;
    bool Takes(std::string_view name) const;

private:
    std::string m_countSuffix;   // lower-cased; ".*" counts every file
    std::string m_takeSuffix;    // lower-cased
    bool m_takeAll = false;      // the walk takes every file (but backups where they are skipped)
    bool m_skipBackups = false;  // neither the count nor the walk takes ".mvk" files
    bool m_none = true;
    bool m_decoded = false;  // the suffixes hold other than ASCII: they are UTF-8, names are decoded
    Encodings m_names;
    std::shared_ptr<const NamePatterns> m_list;  // set for a format list

    std::string Extension(std::string_view name) const;
};

// The part that every job shares: which files, read how.
struct JobPlan {
    std::string folder;  // file-name bytes, as typed (the job normalises it)
    std::string format;  // file-name bytes, as typed; unused by a Restore
    bool subFolders = false;
    int threads = 1;      // workers: 1 the plain loop on the job's thread, 0 one per core
    Encodings encodings;  // how each file's encoding is decided; also shows names
    // The tree as the count listed it with this plan's filter, walked instead of listing it
    // again; none: the job lists the tree itself.
    std::shared_ptr<const detail::TreeListing> listing;
    // Set by whoever started the job (the 停止 button, a signal to quandrel-cli): the job ends
    // after the files in hand, and reports stopped(). None: the job cannot be stopped.
    std::stop_token stop;
    // A writing job's claim on its tree, given up when the job ends; none for a Find.
    std::shared_ptr<fs::TreeClaim> claim;
    // Which entries the walk takes beyond the format (exclusions, version-control folders,
    // hidden names, git's rules), and those options made ready for the folder by the start
    // command. No selection: every entry.
    SelectOptions select;
    std::shared_ptr<const Selection> selection;

    FormatFilter Filter(JobKind kind) const { return FormatFilter(kind, format, encodings); }
};

// Where a Replace journals what it replaces, so that it can be undone; no journal when store is
// empty (a preview never has one).
struct JournalPlan {
    std::string store;  // the runs folder (fs::RunsFolder)
    std::string id;     // the run's name in it
    fs::UndoLimits limits;
    std::string selection;  // the selection and matching options, shown by the run list (UTF-8)
};

// Find and replace texts in UTF-8, where U+F700 + byte stands for a raw byte; the job converts
// them into each file's encoding.
struct ReplaceInputs : JobPlan {
    std::string find, replace;
    bool caseSensitive = false, backup = false;
    bool durable = false;  // wait until the disk holds each backup and rewritten file
    // Write nothing: each file that would change gets a pending row, and its change goes out as
    // a unified diff (JobEvents::previewed), made by the very code that would rewrite it.
    bool preview = false;
    // The files as a preview read them, by true path: each is replaced only while it is still
    // so, and otherwise fails with kChangedAfterPreview. None: no preview came first.
    std::shared_ptr<const std::unordered_map<std::string, ContentMark>> previewed;
    // Change only the replaced stretches: every other byte (line ends, a missing final line
    // break, a byte-order mark) stays as it was, instead of the rewrite with CR LF line ends.
    // On by default: that rewrite breaks LF files, the usual ones here.
    bool keepLineEnds = true;
    // Set: find is a regular expression, compiled by the start command (so a bad one is refused
    // before the job), and replace its replacement. None: find is matched literally.
    std::shared_ptr<const RegexMatcher> regex;
    JournalPlan journal;
};
struct FindInputs : JobPlan {
    std::string find;
    bool caseSensitive = false;
    std::shared_ptr<const RegexMatcher> regex;  // as for a Replace
    // Each row gets the number of matches in its file, which is then read whole; otherwise the
    // search ends at the first match.
    bool count = false;
    // Each matching file's lines that hold matches go out before its row (JobEvents::foundLines);
    // the file is then read whole. A file with NUL bytes gives its row only.
    bool lines = false;
};
struct RestoreInputs : JobPlan {
    bool restore = false, deleteBackups = false;
};
// Takes a Replace run back: folder and subFolders are the run's, so that the job claims its tree.
struct UndoInputs : JobPlan {
    std::string store, id;  // the runs folder and the run
};
using JobInputs = std::variant<ReplaceInputs, FindInputs, RestoreInputs, UndoInputs>;

template <typename Inputs>
constexpr JobKind KindOf()
{
    if constexpr (std::is_same_v<Inputs, ReplaceInputs>)
        return JobKind::Replace;
    else if constexpr (std::is_same_v<Inputs, FindInputs>)
        return JobKind::Find;
    else
        return JobKind::Restore;
}

}  // namespace quandrel
