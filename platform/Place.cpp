#include "platform/Place.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "common/Error.h"
#include "platform/FileInternals.h"
#include "platform/FileSystem.h"

namespace quandrel::fs {

namespace {

// Opened to be listed; a folder that may be searched but not listed is still held, by O_PATH.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int OpenFolderAt(int at, const char *name, int flags)
{
    const int fd = ::openat(at, name, flags);
    return fd >= 0 || errno != EACCES ? fd : ::openat(at, name, (flags & ~O_RDONLY) | O_PATH);
}

// One step at a time, where the kernel has no openat2 (or a sandbox refuses it): each part
// opened from the one before it, never through a link.
int OpenStepByStep(int root, std::string_view relative)
{
    if (relative.empty()) {
        errno = EINVAL;
        return -1;
    }
    int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    while (fd >= 0 && !relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (part.empty() || part == "." || part == "..") {
            ::close(fd);
            errno = EINVAL;  // a listing never gives such a part
            return -1;
        }
        const int next =
            relative.empty() ? OpenFolderAt(fd, part.c_str(), kFolderFlags) : ::openat(fd, part.c_str(), kStepFlags);
        int err = errno;
        struct stat st;
        // A link where a folder was: say so, rather than "not a folder".
        if (next < 0 && err == ENOTDIR && ::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            err = ELOOP;
        ::close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

int OpenBeneath(int root, const std::string &relative)
{
    if (internal::Seams().stepByStepFolders)
        return OpenStepByStep(root, relative);
    open_how how{};
    how.flags = kFolderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd < 0 && errno == EACCES) {
        how.flags = (kFolderFlags & ~O_RDONLY) | O_PATH;
        fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    }
    // ENOTDIR: a link or a file where a folder was; the steps tell which.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != ENOTDIR))
        return static_cast<int>(fd);
    return OpenStepByStep(root, relative);
}

}  // namespace

OpenFolder::~OpenFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Place::Place(std::shared_ptr<const OpenFolder> folder, std::string_view name)
    : m_folder(std::move(folder)), m_path(m_folder->Path()), m_nameAt(m_path.size())
{
    m_path += name;
}

std::string_view Place::BaseName() const
{
    const std::string_view path = m_path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos || slash < m_nameAt ? path.substr(m_nameAt) : path.substr(slash + 1);
}

Place Place::Sibling(std::string_view name) const
{
    if (m_folder)
        return Place(m_folder, name);
    const std::size_t slash = m_path.rfind('/');
    return Place((slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1)) + std::string(name));
}

TreeRoot::TreeRoot(const std::string &folder) : m_path(folder)
{
    const int fd = OpenFolderAt(AT_FDCWD, folder.empty() ? "." : folder.c_str(), kFolderFlags & ~O_NOFOLLOW);
    if (fd >= 0)
        m_root = std::make_shared<const OpenFolder>(fd, folder);
    else
        m_error = errno;
}

TreeRoot::TreeRoot(const std::string &folder, int fd, int error) : m_path(folder), m_error(error)
{
    if (fd >= 0)
        m_root = std::make_shared<const OpenFolder>(fd, folder);
}

std::shared_ptr<const OpenFolder> TreeRoot::Open(const std::string &folderPath) const
{
    if (!m_root) {
        errno = m_error;
        return nullptr;
    }
    if (folderPath.size() < m_path.size() || folderPath.compare(0, m_path.size(), m_path) != 0) {
        errno = EXDEV;  // not below the root: never reached
        return nullptr;
    }
    if (folderPath.size() == m_path.size())
        return m_root;
    std::string relative = folderPath.substr(m_path.size());
    if (relative.back() == '/')
        relative.pop_back();
    const int fd = OpenBeneath(m_root->Fd(), relative);
    if (fd < 0)
        return nullptr;
    return std::make_shared<const OpenFolder>(fd, folderPath);
}

Place TreeRoot::PlaceOf(const std::string &path, FolderCache &cache) const
{
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = std::string_view(path).substr(0, slash == std::string::npos ? 0 : slash + 1);
    const std::string_view name = std::string_view(path).substr(folder.size());
    if (!cache.last || cache.last->Path() != folder) {
        cache.last = nullptr;  // the folder before is not held longer than needed
        cache.last = Open(std::string(folder));
        if (!cache.last)
            throw Error("Cannot open file \"" + path + "\". " + SystemErrorText(errno));
    }
    return Place(cache.last, name);
}

}  // namespace quandrel::fs
