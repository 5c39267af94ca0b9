// The state folders (runs, claims) hold what an undo writes back into the user's files, so no
// one else may put anything there: they are made 0700 whatever the umask, and one that another
// user owns or that group or others may write is refused, as ssh refuses such a ~/.ssh.
// Folder identities that survive a restart are here too. No Qt; no global state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel::fs {

// Makes `folder` (and its missing parents) 0700 when it is missing, then checks it as
// CheckPrivateFolder does. Throws Error naming the folder.
void MakePrivateFolder(const std::string &folder);

// Throws Error naming `folder` when it is a link, not a folder, not owned by this user, or
// writable by group or others. false when it does not exist.
bool CheckPrivateFolder(const std::string &folder);

// A folder as a later run (after a restart too) can recognise it: the file system's id (f_fsid,
// from its UUID where it has one) and the inode. Device numbers may change across a restart.
struct FolderIdentity {
    std::uint64_t fsid = 0, ino = 0;
    bool operator==(const FolderIdentity &) const = default;
};
std::optional<FolderIdentity> IdentityOf(int folderFd);

// Opens an absolute folder path from "/" without following a link at any step (O_DIRECTORY);
// -1 with errno (ELOOP where a step is a link).
int OpenFolderNoLinks(const std::string &absolute);

}  // namespace quandrel::fs
