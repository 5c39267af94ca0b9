// A writing job's claim on the folder tree it works in, so that two jobs never rewrite, back up
// or restore the same files at once (the second would lose the first one's changes). A claim is
// a lock (flock) on the chosen folder itself, which every job sees whatever its user or state
// folder, and a small file in the state folder, locked too, that tells folders nested in one
// another apart (only ever our own folders are locked: no one can block another's Replaces by
// locking a folder above them). A job that is killed leaves a file that nothing holds, and the
// next claim removes it. No Qt; no global state.
#pragma once

#include <memory>
#include <string>

namespace quandrel::fs {

class TreeClaim final {
public:
    ~TreeClaim();
    TreeClaim(const TreeClaim &) = delete;
    TreeClaim &operator=(const TreeClaim &) = delete;

    // Claims `folder` (and, with subFolders, every folder below it) for a job, in `claims` (the
    // claims folder, made when missing). nullptr when a running job's claim overlaps it: the same
    // folder, or one folder inside the other where the outer one's job takes its subfolders.
    // Folders are compared by device and inode, so two paths to one folder overlap too. Throws
    // Error with the reason when the claims folder or the folder cannot be used, or the folder
    // cannot be locked (a file system that refuses locks).
    static std::unique_ptr<TreeClaim> Take(const std::string &claims, const std::string &folder, bool subFolders);

    // Gives the claim up now (the job has ended); the destructor does it otherwise.
    void Release();

private:
    TreeClaim(int fd, std::string path, int folderFd) : m_fd(fd), m_path(std::move(path)), m_folderFd(folderFd) { }
    int m_fd;
    std::string m_path;
    int m_folderFd;  // the chosen folder, locked
};

// $XDG_STATE_HOME/quandrel/claims, or ~/.local/state/quandrel/claims; empty without a home.
std::string ClaimsFolder();

}  // namespace quandrel::fs
