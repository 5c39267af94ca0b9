// What tells that a file on disk is no longer the one the editor read or wrote: its device,
// inode, size and last-write time (to the nanosecond). Another program's save gives a new inode
// or a new size or time; a job's rewrite, a new inode. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel {

struct DiskIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const DiskIdentity &) const = default;
};

// The identity of the file at path, following links as the editor's reads do; nullopt when
// nothing, or a folder, is there.
std::optional<DiskIdentity> DiskIdentityOf(const std::string &path);

}  // namespace quandrel
