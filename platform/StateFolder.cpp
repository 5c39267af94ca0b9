/*
 * Makes and checks the per-user state folders, and opens folder paths without following links.
 * MakePrivateFolder creates each missing part of an absolute path, then hands the result to
 * CheckPrivateFolder, which throws through Refuse unless the path is a real folder owned by the
 * effective user with no group or other write bit. IdentityOf pairs the file system id with the
 * inode. OpenFolderNoLinks tries openat2 with links forbidden and falls back to a walk one step at
 * a time with O_NOFOLLOW.
 */
#include "platform/StateFolder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Error.h"
#include "platform/FileInternals.h"
#include "platform/FileSystem.h"

namespace quandrel::fs {

namespace {

[[noreturn]] void Refuse(const std::string &folder, const std::string &why)
{
    throw Error("状态文件夹[" + folder + "]" + why + ",已拒绝使用.");
}

}  // namespace

bool CheckPrivateFolder(const std::string &folder)
{
    struct stat st;
    // lstat, not stat, so a link at the last step is seen as the link itself; only ENOENT gives
    // false, and any other failure is refused.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return false;
        Refuse(folder, "无法访问(" + SystemErrorText(errno) + ")");
    }
    if (S_ISLNK(st.st_mode))
        Refuse(folder, "是符号链接");
    if (!S_ISDIR(st.st_mode))
        Refuse(folder, "不是文件夹");
    if (st.st_uid != ::geteuid())
        Refuse(folder, "不属于当前用户");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        Refuse(folder, "可被其他用户写入");
    return true;
}

void MakePrivateFolder(const std::string &folder)
{
    if (folder.empty() || folder[0] != '/')
        throw Error("Cannot create file \"" + folder + "\". " + SystemErrorText(EINVAL));
    // Each missing part is made 0700 and set so, whatever the umask; parts that exist are left
    // as they are (a linked ~/.local is the user's choice).
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        // For "/a/b" the parts are "/a" and then the whole path, since substr with npos takes
        // everything; chmod follows because mkdir's mode is narrowed by the umask.
        if (::mkdir(part.c_str(), 0700) == 0) {
            if (::chmod(part.c_str(), 0700) != 0)
                throw Error("Cannot create file \"" + part + "\". " + SystemErrorText(errno));
        } else if (errno != EEXIST) {
            throw Error("Cannot create file \"" + part + "\". " + SystemErrorText(errno));
        }
        if (at == std::string::npos)
            break;
    }
    // Also catches a final folder that already existed and is another user's or writable by
    // others.
    CheckPrivateFolder(folder);
}

std::optional<FolderIdentity> IdentityOf(int folderFd)
{
    struct stat st;
    struct statfs sfs;
    if (::fstat(folderFd, &st) != 0 || ::fstatfs(folderFd, &sfs) != 0)
        return std::nullopt;
    std::uint32_t halves[2];
    static_assert(sizeof halves == sizeof sfs.f_fsid);
    // f_fsid is copied as two 32-bit halves, the first placed in the high bits.
    std::memcpy(halves, &sfs.f_fsid, sizeof halves);
    return FolderIdentity{(std::uint64_t{halves[0]} << 32) | halves[1], static_cast<std::uint64_t>(st.st_ino)};
}

int OpenFolderNoLinks(const std::string &absolute)
{
    if (absolute.empty() || absolute[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    std::string relative = absolute.substr(1);
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    // Reached for "/" or a run of slashes: the root is opened directly.
    if (relative.empty())
        return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    internal::Fd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return -1;
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;  // a link at any step: ELOOP
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root.get(), relative.c_str(), &how, sizeof how);
    // ENOSYS, EPERM and E2BIG are taken as openat2 itself being unavailable; any other result,
    // ELOOP included, is returned as it is.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG))
        return static_cast<int>(fd);
    // No openat2: a step at a time, never through a link.
    internal::Fd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t from = 0; at.valid();) {
        const std::size_t slash = relative.find('/', from);
        const std::string part = relative.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        // The fallback refuses empty parts (as in "a//b"), "." and "..".
        if (part.empty() || part == "." || part == "..") {
            errno = EINVAL;
            return -1;
        }
        const bool last = slash == std::string::npos;
        // Steps before the last are opened O_PATH only; the last is opened O_RDONLY so the caller
        // gets a readable folder.
        const int next =
            ::openat(at.get(), part.c_str(), (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        struct stat st;
        // With O_NOFOLLOW and O_DIRECTORY a link fails as ENOTDIR; it is turned into ELOOP to
        // match openat2.
        if (next < 0 && err == ENOTDIR && ::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            err = ELOOP;
        at.adopt(next);
        // adopt may close the previous descriptor and change errno, so the failure code is put
        // back afterwards.
        errno = err;
        if (last || !at.valid())
            break;
        from = slash + 1;
    }
    return at.valid() ? at.release() : -1;
}

}  // namespace quandrel::fs
