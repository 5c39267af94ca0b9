/*
 * Reads the identity with stat(), which follows links; an empty path, a failed stat or a folder
 * give nullopt, and mtime becomes nanoseconds since the epoch.
 */
#include "editor/DiskIdentity.h"

#include <sys/stat.h>

namespace quandrel {

std::optional<DiskIdentity> DiskIdentityOf(const std::string &path)
{
    struct stat st { };
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    return DiskIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                        std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace quandrel
