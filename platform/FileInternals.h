// What the file layer's own files share, and nothing outside platform/ includes: a descriptor that
// closes itself, our temporary files and their mark, opening a file to read it, and keeping a
// file's extended attributes on the inode that replaces it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/Place.h"

namespace quandrel::fs::internal {

inline constexpr std::string_view kTempPrefix = ".quandrel-tmp-";
inline constexpr std::size_t kTempRandom = 6;  // mkstemp's XXXXXX

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) { }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    // Takes over a freshly opened descriptor, closing the one held before.
    void adopt(int fd)
    {
        reset();
        m_fd = fd;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor over without closing it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now; false when close reported an error (a late write failure on some file systems).
    bool reset()
    {
        if (m_fd < 0)
            return true;
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0;
    }

private:
    int m_fd;
};

// Our mark on a temporary file (kTempMarkName): an extended attribute set as soon as the file is
// made and taken off once it has its final name. A leftover of a killed run is removed only if it
// carries it, so a file that merely has such a name is never touched. Where the file system keeps
// no user attributes the mark cannot be set, and such leftovers are left alone.
inline constexpr const char *kTempMark = kTempMarkName;

// Tests only; set while no save runs.
TestSeams &Seams();

inline void AtPoint(SavePoint point, const std::string &target)
{
    if (Seams().atPoint)
        Seams().atPoint(point, target);
}

// The file carries our temporary mark.
bool Marked(int fd);

// Six random name characters, as mkstemp's.
std::string RandomSuffix();

// A temporary file beside its target, removed unless committed. Made without a name (O_TMPFILE)
// where the file system allows it, so that a kill while it is filled leaves nothing behind; it
// gets a name only once complete, for the rename over the target. Elsewhere it is named from the
// start. Either way it carries our mark, and it stays locked (flock) from its creation until it
// has been renamed into place or removed, so that a walk cleaning up the leftovers of a killed
// run never takes one that is still being written.
class TempFile {
public:
    explicit TempFile(const Place &target) : m_folder(target.Folder())
    {
        if (!Seams().namedTemporaries)
            m_fd.adopt(::openat(m_folder.At(), m_folder.Name(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!m_fd.valid()) {
            // No nameless files here (or not allowed): named from the start. The same errno
            // reaches the caller when this fails too.
            for (int attempt = 0; !m_fd.valid() && attempt < 100; ++attempt) {
                Place named = m_folder.Sibling(std::string(kTempPrefix) + RandomSuffix());
                m_fd.adopt(
                    ::openat(named.At(), named.Name(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
                if (m_fd.valid())
                    m_path = std::move(named);
                else if (errno != EEXIST)
                    break;
            }
            if (!m_fd.valid())
                return;
            m_named = true;
        }
        (void)::fsetxattr(m_fd.get(), kTempMark, kTempMarkValue.data(), kTempMarkValue.size(), 0);
        // The lock belongs to the open file, so a second descriptor keeps it after close().
        if (::flock(m_fd.get(), LOCK_EX) == 0)
            m_lock.adopt(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
        AtPoint(SavePoint::TempCreated, target.Path());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile()
    {
        m_fd.reset();
        if (m_named)
            ::unlinkat(m_path->At(), m_path->Name(), 0);
        m_lock.reset();
    }
    bool valid() const { return m_fd.valid(); }
    bool nameless() const { return !m_named; }
    int fd() const { return m_fd.get(); }
    // The temporary's name, once it has one.
    const Place &path() const { return *m_path; }

    // The complete temporary under a name of its own beside the target, ready to be renamed: a
    // nameless one is linked in now. False with errno set.
    bool Name()
    {
        for (int attempt = 0; !m_named && attempt < 100; ++attempt) {
            Place name = m_folder.Sibling(std::string(kTempPrefix) + RandomSuffix());
            if (Link(name)) {
                m_path = std::move(name);
                m_named = true;
            } else if (errno != EEXIST) {
                return false;
            }
        }
        if (!m_named)
            errno = EEXIST;
        return m_named;
    }
    // The complete nameless temporary linked in as `name`, which nothing may have yet (EEXIST
    // otherwise): a backup that never has a temporary name. False with errno set.
    bool LinkAsNew(const Place &name)
    {
        Unmark(m_fd.get());
        if (!Link(name))
            return false;
        if (!m_fd.reset()) {
            const int err = errno;
            ::unlinkat(name.At(), name.Name(), 0);
            errno = err;
            return false;
        }
        return true;
    }
    // Closes the filled temporary; false when the close reports a late write error.
    bool close()
    {
        if (!m_lock.valid())
            Unmark(m_fd.get());  // no descriptor would be left to take the mark off after the rename
        return m_fd.reset();
    }
    // The temporary has its final name: nothing to remove, and the mark comes off.
    void committed()
    {
        m_named = false;
        unmark();
    }
    // Takes the mark off (the file is, or is about to be, another name's content).
    void unmark() const
    {
        if (m_fd.valid() || m_lock.valid())
            Unmark(m_fd.valid() ? m_fd.get() : m_lock.get());
    }

private:
    static void Unmark(int fd) { (void)::fremovexattr(fd, kTempMark); }
    bool Link(const Place &name) const
    {
        const int fd = m_fd.valid() ? m_fd.get() : m_lock.get();
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, proc.c_str(), name.At(), name.Name(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        // No /proc: linking the descriptor itself needs a capability, but may be allowed.
        return ::linkat(fd, "", name.At(), name.Name(), AT_EMPTY_PATH) == 0;
    }

    Place m_folder;               // the target's folder
    std::optional<Place> m_path;  // the temporary's name once it has one
    bool m_named = false;         // m_path is ours, and goes unless committed
    Fd m_fd;
    Fd m_lock;
};

// Bytes (or a reflink), owner, attributes, permission bits and times of an open regular file into
// a temporary; false with errno set on failure. OpenSourceFile opens a regular file to copy,
// never through a link.
bool CopyIntoTempFile(int src, const struct stat &st, TempFile &temp);
bool OpenSourceFile(const Place &from, Fd &src, struct stat &st);

// A file's stamp from its status.
inline FileStamp StampOf(const struct stat &st)
{
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

[[noreturn]] void ThrowCannotOpen(const std::string &path, const std::string &reason);

// Opens a regular file to read it, filling st. O_NONBLOCK: a FIFO put in place of a file must
// not hang the job. O_NOATIME: looking at a file leaves its inode alone (a Find over a big tree
// would otherwise write back every inode); it is refused for files of other owners, which are
// then opened without it. Throws "Cannot open file ..." for anything that is not a regular file.
int OpenForReading(const Place &path, LinkPolicy links, struct stat &st);

// The extended attributes of a file onto the new inode that takes its place: user attributes,
// the POSIX ACL (system.posix_acl_access) and security labels, so that a save or a restore keeps
// who may read and write it. The source is read by its descriptor, or by its path (not following
// a link) when there is none. A name the user may not set (EPERM: trusted.* and security.*
// without the privilege) is left out, as the file's new owner could not have set it either; any
// other refusal is returned with the attribute's name (errno set), so that the caller fails rather
// than lose it in silence. Our own temporary mark is never copied.
bool CopyAttributes(int fromFd, const Place &fromPath, int to, std::string &failedName);

// A save's new inode gets the attributes of the file it replaces, or the save fails.
void KeepAttributes(const Place &from, int to, const std::string &path);

}  // namespace quandrel::fs::internal
