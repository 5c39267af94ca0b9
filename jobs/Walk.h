// The one walk of a folder tree that the three jobs and the count share: folders in listing
// order, each folder's files before the folders below it in the order the file system lists
// them, a folder below walked where it is listed. Symbolic links and special files are passed
// over, and so are our temporary files (the visitor is told of them so that a job can remove
// those a killed run left behind). Internal to jobs/.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/JobPlan.h"
#include "jobs/Selection.h"
#include "platform/FileSystem.h"

namespace quandrel::detail {

class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    // A folder's walk begins (folder ends with the separator), before it is listed.
    virtual void Folder(const std::string &folder) = 0;
    // A regular file of the folder.
    virtual void File(const std::string &path, const std::string &name) = 0;
    // One of our temporary files.
    virtual void TempFile(const std::string &path) { (void)path; }
    // A folder that could not be listed (its path without the final separator, after its
    // Folder call), or a file named to a job that the job cannot take: it gets a failure row, so
    // that nothing is passed over in silence.
    virtual void Failed(const std::string &path, const std::string &reason) = 0;
};

// folder as typed (normalised here); a folder that cannot be listed contributes its Folder and
// Failed calls and nothing else. Lists each folder as the walk reaches it, on the calling thread.
// selection: which entries are taken (null: all); a rules file it cannot read gets a Failed call.
void WalkTree(const std::string &folder, bool subFolders, WalkVisitor &visitor, const Selection *selection = nullptr);

// A tree listed once, by several threads, to be walked later without listing it again: the count
// before a job takes it, and the job walks it. Files() counts what the filter counts; only the
// files its walk takes are kept (with the folders and our temporary files), so its memory is
// about a name per file the job will open; a listing that would keep more than a limit keeps
// none and is not complete.
class TreeListing final {
public:
    // threads: 1 lists on the calling thread, 0 one per core.
    TreeListing(const std::string &folder, bool subFolders, const FormatFilter &filter, int threads,
                std::int64_t maxKept = kMaxKept, const Selection *selection = nullptr);
    ~TreeListing();
    // The files named in paths only (absolute, or relative to folder), nothing else walked: a
    // job on the files a user chose. Each is taken in the order given, grouped by folder; one
    // outside the folder, not of the filter's format, or named twice gets a Failed call instead.
    // Files() counts them all. Always complete.
    static std::shared_ptr<const TreeListing> OfFiles(const std::string &folder, const FormatFilter &filter,
                                                      const std::vector<std::string> &paths);
    TreeListing(const TreeListing &) = delete;
    TreeListing &operator=(const TreeListing &) = delete;

    // Regular files the filter counts, and folders that could not be listed (each gets a row).
    std::int64_t Files() const { return m_files; }
    bool Complete() const { return m_complete; }
    // The calls WalkTree would make on the tree as it was listed, for the files kept. Complete only.
    void Walk(WalkVisitor &visitor) const;

    static constexpr std::int64_t kMaxKept = 1'000'000;

private:
    TreeListing();
    struct Node;
    class Lister;
    void WalkNode(const Node &node, WalkVisitor &visitor) const;

    std::unique_ptr<Node> m_root;
    std::int64_t m_files = 0;
    bool m_complete = true;
};

// A job's walk: the listing its count took when there is a complete one, else the live tree. The
// listing is given up when the walk ends.
void Walk(std::shared_ptr<const TreeListing> listing, const std::string &folder, bool subFolders, WalkVisitor &visitor,
          const Selection *selection = nullptr);

}  // namespace quandrel::detail
