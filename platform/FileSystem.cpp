#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/Error.h"

namespace quandrel::fs {

namespace {

constexpr std::string_view kTempPrefix = ".quandrel-tmp-";
constexpr std::size_t kTempRandom = 6;  // mkstemp's XXXXXX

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
constexpr const char *kTempMark = kTempMarkName;

TestSeams g_seams;  // tests only; set while no save runs

void AtPoint(SavePoint point, const std::string &target)
{
    if (g_seams.atPoint)
        g_seams.atPoint(point, target);
}

bool Marked(int fd)
{
    char value[8];
    const ssize_t n = ::fgetxattr(fd, kTempMark, value, sizeof value);
    return n == static_cast<ssize_t>(kTempMarkValue.size()) && std::string_view(value, n) == kTempMarkValue;
}

// Six random name characters, as mkstemp's.
std::string RandomSuffix()
{
    static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTempRandom];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<std::uint64_t> counter{0};
        std::uint64_t v = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^ ++counter ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned char &b : bytes) {
            b = static_cast<unsigned char>(v);
            v = v >> 8 | v << 56;
        }
    }
    std::string out;
    for (unsigned char b : bytes)
        out += kChars[b % kChars.size()];
    return out;
}

// A temporary file beside its target, removed unless committed. Made without a name (O_TMPFILE)
// where the file system allows it, so that a kill while it is filled leaves nothing behind; it
// gets a name only once complete, for the rename over the target. Elsewhere it is named from the
// start. Either way it carries our mark, and it stays locked (flock) from its creation until it
// has been renamed into place or removed, so that a walk cleaning up the leftovers of a killed
// run never takes one that is still being written.
class TempFile {
public:
    explicit TempFile(const std::string &target)
    {
        const auto slash = target.rfind('/');
        m_dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        if (!g_seams.namedTemporaries)
            m_fd.adopt(::open(m_dir.empty() ? "." : m_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!m_fd.valid()) {
            // No nameless files here (or not allowed): named from the start. The same errno
            // reaches the caller when this fails too.
            m_path = m_dir + std::string(kTempPrefix) + std::string(kTempRandom, 'X');
            m_fd.adopt(::mkstemp(m_path.data()));
            if (!m_fd.valid()) {
                m_path.clear();
                return;
            }
            m_named = true;
        }
        (void)::fsetxattr(m_fd.get(), kTempMark, kTempMarkValue.data(), kTempMarkValue.size(), 0);
        // The lock belongs to the open file, so a second descriptor keeps it after close().
        if (::flock(m_fd.get(), LOCK_EX) == 0)
            m_lock.adopt(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
        AtPoint(SavePoint::TempCreated, target);
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile()
    {
        m_fd.reset();
        if (m_named)
            ::unlink(m_path.c_str());
        m_lock.reset();
    }
    bool valid() const { return m_fd.valid(); }
    bool nameless() const { return !m_named; }
    int fd() const { return m_fd.get(); }
    const std::string &path() const { return m_path; }

    // The complete temporary under a name of its own beside the target, ready to be renamed: a
    // nameless one is linked in now. False with errno set.
    bool Name()
    {
        for (int attempt = 0; !m_named && attempt < 100; ++attempt) {
            std::string name = m_dir + std::string(kTempPrefix) + RandomSuffix();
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
    bool LinkAsNew(const std::string &name)
    {
        Unmark(m_fd.get());
        if (!Link(name))
            return false;
        if (!m_fd.reset()) {
            const int err = errno;
            ::unlink(name.c_str());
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
    bool Link(const std::string &name) const
    {
        const int fd = m_fd.valid() ? m_fd.get() : m_lock.get();
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        // No /proc: linking the descriptor itself needs a capability, but may be allowed.
        return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    }

    std::string m_dir;     // the target's folder, with its separator; empty for the working folder
    std::string m_path;    // the temporary's name once it has one
    bool m_named = false;  // m_path is ours, and goes unless committed
    Fd m_fd;
    Fd m_lock;
};

[[noreturn]] void ThrowCannotOpen(const std::string &path, const std::string &reason)
{
    throw Error("Cannot open file \"" + path + "\". " + reason);
}

[[noreturn]] void ThrowCannotCreate(const std::string &path, int err)
{
    throw Error("Cannot create file \"" + path + "\". " + SystemErrorText(err));
}

bool WriteAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The permission bits a new file gets: 0666 less the umask, read without changing it.
mode_t NewFileMode()
{
    mode_t mask = 022;
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(f);
    }
    return 0666 & ~mask;
}

// The new inode gets the old one's owner where allowed (root), else at least its group where the
// user belongs to it; the permission bits are set after this, as a change of owner clears some.
void KeepOwner(int fd, const struct stat &old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

// Flushes a file's data, and then its folder's entry, to the disk.
bool FlushFile(int fd) { return ::fsync(fd) == 0; }
void FlushFolderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        (void)::fsync(fd.get());  // the new name is in place; a failure here loses nothing
}

// A save's new content into its temporary.
void FillTemp(TempFile &temp, std::string_view data)
{
    if (!WriteAll(temp.fd(), data.data(), data.size()))
        throw Error("Stream write error");
}

// The filled temporary, held by the disk too when asked, takes the target's name (path is the
// name the caller was given).
void PutInPlace(TempFile &temp, const std::string &target, const std::string &path, bool flush,
                const FileStamp *expect = nullptr)
{
    if (flush && !FlushFile(temp.fd()))
        throw Error("Stream write error");
    if (!temp.Name())
        ThrowCannotCreate(path, errno);
    if (!temp.close())
        throw Error("Stream write error");
    AtPoint(SavePoint::BeforeRename, target);
    // As late as can be: the file is still the one whose content the new text was made from.
    if (expect) {
        const std::optional<FileStamp> now = Stamp(target);
        if (!now || *now != *expect)
            throw Error(kModifiedWhileHandled);
    }
    if (::rename(temp.path().c_str(), target.c_str()) != 0)
        ThrowCannotCreate(path, errno);
    temp.committed();
    if (flush)
        FlushFolderOf(target);
}

// The extended attributes of a file onto the new inode that takes its place: user attributes,
// the POSIX ACL (system.posix_acl_access) and security labels, so that a save or a restore keeps
// who may read and write it. The source is read by its descriptor, or by its path (not following
// a link) when there is none. A name the user may not set (EPERM: trusted.* and security.*
// without the privilege) is left out, as the file's new owner could not have set it either; any
// other refusal is returned with the attribute's name (errno set), so that the caller fails rather
// than lose it in silence. Our own temporary mark is never copied.
bool CopyAttributes(int fromFd, const std::string &fromPath, int to, std::string &failedName)
{
    const auto list = [&](char *buf, std::size_t size) {
        return fromFd >= 0 ? ::flistxattr(fromFd, buf, size) : ::llistxattr(fromPath.c_str(), buf, size);
    };
    const auto get = [&](const char *name, void *buf, std::size_t size) {
        return fromFd >= 0 ? ::fgetxattr(fromFd, name, buf, size) : ::lgetxattr(fromPath.c_str(), name, buf, size);
    };
    // Never empty: a size of 0 would ask for the size instead of the names.
    std::vector<char> names(1024);
    ssize_t n;
    for (;;) {
        n = list(names.data(), names.size());
        if (n >= 0)
            break;
        if (errno == ENOTSUP)
            return true;  // a file system without attributes: nothing to keep
        if (errno != ERANGE)
            return false;
        const ssize_t need = list(nullptr, 0);
        if (need < 0)
            return false;
        names.resize(static_cast<std::size_t>(need) + 64);
    }
    std::vector<char> value(1024);
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
        const char *name = names.data() + at;
        at += std::strlen(name) + 1;
        if (std::string_view(name) == kTempMark)
            continue;
        ssize_t size;
        for (;;) {
            size = get(name, value.data(), value.size());
            if (size >= 0 || errno != ERANGE)
                break;
            const ssize_t need = get(name, nullptr, 0);
            if (need < 0)
                break;
            value.resize(static_cast<std::size_t>(need) + 64);
        }
        if (size < 0) {
            if (errno == ENODATA)
                continue;  // removed meanwhile
            failedName = name;
            return false;
        }
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
            if (errno == EPERM)
                continue;
            failedName = name;
            return false;
        }
    }
    return true;
}

// A save's new inode gets the attributes of the file it replaces, or the save fails.
void KeepAttributes(const std::string &from, int to, const std::string &path)
{
    std::string name;
    if (!CopyAttributes(-1, from, to, name)) {
        const int err = errno;
        throw Error("Cannot create file \"" + path + "\". " +
                    (name.empty() ? std::string() : "Its extended attribute " + name + " cannot be kept: ") +
                    SystemErrorText(err));
    }
}

// Bytes, permission bits and times of an open source into a fresh temporary beside `to`.
bool CopyIntoTemp(int src, const struct stat &st, TempFile &temp, bool flush = false)
{
    if (!temp.valid())
        return false;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(src, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        if (!WriteAll(temp.fd(), buffer, static_cast<std::size_t>(n)))
            return false;
    }
    KeepOwner(temp.fd(), st);
    std::string failedName;
    if (!CopyAttributes(src, std::string(), temp.fd(), failedName))
        return false;
    if (::fchmod(temp.fd(), st.st_mode & 07777) != 0)
        return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(temp.fd(), times) != 0)
        return false;
    return !flush || FlushFile(temp.fd());
}

// A file and its ".mvk" backup as two names of one inode: a Replace was killed between making
// the backup and rewriting the file. Written in place, the backup would take the new text too,
// so such a file (from either name) is saved by a new inode and the backup keeps the old one.
bool OneInodeWithItsBackup(const std::string &target, const struct stat &st)
{
    const auto sameInode = [&st](const std::string &other) {
        struct stat o;
        return ::lstat(other.c_str(), &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino;
    };
    constexpr std::string_view kBackup = ".mvk";
    if (target.size() > kBackup.size() &&
        target.compare(target.size() - kBackup.size(), kBackup.size(), kBackup) == 0 &&
        sameInode(target.substr(0, target.size() - kBackup.size())))
        return true;
    return sameInode(target + std::string(kBackup));
}

// Every name of a hard-linked file must see the new text, so it is written in place. The room
// for the whole new content is taken first (an allocation that also fails past a file-size
// limit): without it the save fails before a byte is written, and the old content stays whole.
// A file system that cannot reserve room gets the same refusal rather than a save that may stop
// halfway through the only copy.
void WriteInPlace(const std::string &target, const std::string &path, std::string_view data, bool flush)
{
    Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        ThrowCannotCreate(path, errno);
    if (!data.empty() && ::fallocate(fd.get(), 0, 0, static_cast<off_t>(data.size())) != 0) {
        const int err = errno;
        // A failed allocation may have grown the file by what it did get: back to the old size.
        struct stat now;
        if (::fstat(fd.get(), &now) == 0 && now.st_size != st.st_size)
            (void)::ftruncate(fd.get(), st.st_size);
        ThrowCannotCreate(path, err);
    }
    if (!WriteAll(fd.get(), data.data(), data.size()) || ::ftruncate(fd.get(), static_cast<off_t>(data.size())) != 0 ||
        (flush && !FlushFile(fd.get())) || !fd.reset())
        throw Error("Stream write error");
}

bool OpenSource(const std::string &from, Fd &src, struct stat &st)
{
    // Never through a link: a backup or restore copies the file the walk listed, nothing else.
    src.adopt(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    return src.valid() && ::fstat(src.get(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens a regular file to read it, filling st. O_NONBLOCK: a FIFO put in place of a file must
// not hang the job. O_NOATIME: looking at a file leaves its inode alone (a Find over a big tree
// would otherwise write back every inode); it is refused for files of other owners, which are
// then opened without it. Throws "Cannot open file ..." for anything that is not a regular file.
int OpenForReading(const std::string &path, LinkPolicy links, struct stat &st)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == LinkPolicy::Refuse ? O_NOFOLLOW : 0);
    Fd fd(::open(path.c_str(), flags | O_NOATIME));
    if (!fd.valid() && errno == EPERM)
        fd.adopt(::open(path.c_str(), flags));
    if (!fd.valid())
        ThrowCannotOpen(path, SystemErrorText(errno));
    if (::fstat(fd.get(), &st) != 0)
        ThrowCannotOpen(path, SystemErrorText(errno));
    if (S_ISDIR(st.st_mode))
        ThrowCannotOpen(path, SystemErrorText(EISDIR));
    if (!S_ISREG(st.st_mode))
        ThrowCannotOpen(path, SystemErrorText(EINVAL));
    return fd.release();
}

}  // namespace

std::string SystemErrorText(int err)
{
    char buffer[256];
    std::string text = ::strerror_r(err, buffer, sizeof buffer);
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        if (c == ' ' || c == '.' || c < 0x20 || c == 0x7F)
            text.pop_back();
        else
            break;
    }
    return text;
}

bool ListFolder(const std::string &folder, std::vector<DirEntry> &entries)
{
    entries.clear();
    DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    const int dfd = ::dirfd(dir);
    while (const dirent *e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        EntryKind kind = EntryKind::Other;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR)
            kind = EntryKind::Folder;
        else if (type == DT_REG)
            kind = EntryKind::File;
        entries.push_back({std::string(name), kind});
    }
    ::closedir(dir);
    return true;
}

bool FolderExists(const std::string &path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string &path)
{
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void ReadWholeFileInto(const std::string &path, std::uint64_t maxSize, std::string &data, LinkPolicy links)
{
    struct stat st;
    Fd fd(OpenForReading(path, links, st));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxSize)
        throw OutOfMemory();
    // One byte more than the size is asked for: a regular file that delivers fewer bytes than
    // asked has reached its end, so one read both takes the content and shows that the file did
    // not grow meanwhile (a file that grew would lose its new tail if rewritten from this copy).
    const std::size_t want = static_cast<std::size_t>(size) + 1;
    try {
        data.clear();
        // Room for a sixteenth more, so that line ends made longer (LF to CR LF) fit in place.
        data.reserve(want + want / 16 + 2);
        data.resize(want);
    } catch (const std::exception &) {
        data = std::string();
        throw OutOfMemory();
    }
    // Whatever ends the read early leaves no partial content behind.
    struct ClearOnError {
        std::string &data;
        bool done = false;
        ~ClearOnError()
        {
            if (!done)
                data.clear();
        }
    } guard{data};
    std::size_t done = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), data.data() + done, want - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowCannotOpen(path, SystemErrorText(errno));
        }
        done += static_cast<std::size_t>(n);
        if (done == want)
            ThrowCannotOpen(path, "The file grew while it was read");
        if (n == 0 || done == want - 1) {
            if (done < want - 1)
                ThrowCannotOpen(path, "The file shrank while it was read");
            break;
        }
    }
    data.resize(static_cast<std::size_t>(size));
    guard.done = true;
}

FileReader::FileReader(const std::string &path, LinkPolicy links) : m_path(path)
{
    struct stat st;
    Fd fd(OpenForReading(path, links, st));
    m_size = static_cast<std::uint64_t>(st.st_size);
    if (m_size > (8u << 20))
        (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);  // read in pieces: read ahead
    m_fd = fd.release();
}

FileReader::~FileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::size_t FileReader::Read(char *into, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(m_fd, into + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ThrowCannotOpen(m_path, SystemErrorText(errno));
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
        // A regular file that delivers fewer bytes than asked has reached its end: once its
        // size has come, no further call is needed to see that.
        if (got < n && m_done + got >= m_size)
            break;
    }
    m_done += got;
    if (m_done > m_size)
        ThrowCannotOpen(m_path, "The file grew while it was read");
    if (got < n && m_done < m_size)
        ThrowCannotOpen(m_path, "The file shrank while it was read");
    return got;
}

void FileReader::Rewind()
{
    if (::lseek(m_fd, 0, SEEK_SET) != 0)
        ThrowCannotOpen(m_path, SystemErrorText(errno));
    m_done = 0;
}

std::string ReadWholeFile(const std::string &path, std::uint64_t maxSize, LinkPolicy links)
{
    std::string data;
    ReadWholeFileInto(path, maxSize, data, links);
    return data;
}

void WriteFileAtomic(const std::string &path, std::string_view data, LinkPolicy links, Durability durability,
                     const FileStamp *expect)
{
    const bool flush = durability == Durability::Flush;
    std::string target = path;
    struct stat st;
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode) && links == LinkPolicy::Refuse)
        ThrowCannotCreate(path, ELOOP);
    if (exists && S_ISLNK(st.st_mode)) {
        // Save through a link into the file it names, and leave the link itself alone.
        char *resolved = ::realpath(path.c_str(), nullptr);
        if (resolved) {
            target = resolved;
            std::free(resolved);
            exists = ::lstat(target.c_str(), &st) == 0;
        } else {
            exists = false;  // a dangling link: replaced by the new file
        }
    }
    if (exists) {
        if (S_ISDIR(st.st_mode))
            ThrowCannotCreate(path, EISDIR);
        if (!S_ISREG(st.st_mode))
            ThrowCannotCreate(path, EINVAL);
        if (st.st_nlink > 1 && links == LinkPolicy::Refuse)
            throw Error("Cannot create file \"" + path + "\". The file has " + std::to_string(st.st_nlink) +
                        " hard links; replacing it would break them");
        // Rewriting in place would fail for a file we may not write; so does this save.
        Fd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!probe.valid())
            ThrowCannotCreate(path, errno);
    }
    if (exists && st.st_nlink > 1 && !OneInodeWithItsBackup(target, st)) {
        WriteInPlace(target, path, data, flush);
        return;
    }
    TempFile temp(target);
    if (!temp.valid())
        ThrowCannotCreate(path, errno);
    FillTemp(temp, data);
    // Owner and bits once the content is in: while it is filled the temporary is the user's own.
    if (exists) {
        KeepOwner(temp.fd(), st);
        KeepAttributes(target, temp.fd(), path);  // before the bits: an ACL sets them too
    }
    if (::fchmod(temp.fd(), exists ? (st.st_mode & 07777) : NewFileMode()) != 0)
        ThrowCannotCreate(path, errno);
    PutInPlace(temp, target, path, flush, expect);
}

LinkBackupResult LinkBackup(const std::string &from, const std::string &to, Durability durability)
{
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (durability == Durability::Flush)
            FlushFolderOf(to);
        return LinkBackupResult::Made;
    }
    const int err = errno;
    if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EXDEV || err == EMLINK || err == ENOSYS)
        return LinkBackupResult::Unsupported;  // copied instead: every guarantee holds for a copy too
    if (err == EEXIST) {
        struct stat st;
        if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return LinkBackupResult::Existed;
    }
    // A folder, a link or anything else of that name, or a name too long, no room...: the same
    // refusal as for a copy.
    if (!CopyFileNoReplace(from, to, durability))
        return LinkBackupResult::Existed;
    return LinkBackupResult::Made;  // not reached for those errors: the copy throws first
}

void ReplaceLinkedFile(const std::string &path, std::string_view data, Durability durability, const FileStamp *expect)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        ThrowCannotCreate(path, errno);
    if (!S_ISREG(st.st_mode))
        ThrowCannotCreate(path, S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    {
        Fd probe(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        if (!probe.valid() && errno != EACCES)
            ThrowCannotCreate(path, errno);
        // A read-only file of the user's own is written all the same: it gets the owner's write
        // permission, on the new inode only, so that the backup keeps its bits.
        if (!probe.valid() && st.st_uid != ::geteuid())
            ThrowCannotCreate(path, EACCES);
    }
    TempFile temp(path);
    if (!temp.valid())
        ThrowCannotCreate(path, errno);
    FillTemp(temp, data);
    KeepOwner(temp.fd(), st);
    KeepAttributes(path, temp.fd(), path);
    if (::fchmod(temp.fd(), (st.st_mode & 07777) | S_IWUSR) != 0)
        ThrowCannotCreate(path, errno);
    PutInPlace(temp, path, path, durability == Durability::Flush, expect);
}

bool SameFile(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::optional<FileStamp> Stamp(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

bool DeleteFileIfSame(const std::string &path, const FileStamp &made)
{
    const std::optional<FileStamp> now = Stamp(path);
    return now && now->SameInode(made) && ::unlink(path.c_str()) == 0;
}

unsigned HardLinkCount(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_nlink) : 0u;
}

bool SetArchiveOnly(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    if (st.st_mode & S_IWUSR)
        return true;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool CopyFileNoReplace(const std::string &from, const std::string &to, Durability durability)
{
    const auto fail = [&to](int err) -> bool {
        throw Error("Cannot create backup file \"" + to + "\". " + SystemErrorText(err));
    };
    // Only an earlier backup counts as one: a folder, a link (dangling or not) or a device of
    // that name holds none of the file's content.
    const auto existing = [&to, &fail]() -> bool {
        struct stat st;
        if (::lstat(to.c_str(), &st) != 0)
            return errno == ENOENT ? false : fail(errno);
        return S_ISREG(st.st_mode) ? true : fail(S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
    };
    if (existing())
        return false;
    Fd src;
    struct stat st;
    if (!OpenSource(from, src, st))
        fail(errno ? errno : EINVAL);
    TempFile temp(to);
    if (!temp.valid())
        fail(errno);
    errno = 0;
    if (!CopyIntoTemp(src.get(), st, temp, durability == Durability::Flush))
        fail(errno ? errno : EIO);
    if (temp.nameless()) {
        // Linked in under the backup's name, which a link never replaces: no temporary name at all.
        if (temp.LinkAsNew(to)) {
            if (durability == Durability::Flush)
                FlushFolderOf(to);
            return true;
        }
        if (errno != EEXIST)
            fail(errno);
        existing();  // something took the name meanwhile: kept if it is a backup, else an error
        return false;
    }
    if (!temp.Name() || !temp.close())
        fail(errno ? errno : EIO);
    // Moved into place only if nothing has taken the name meanwhile.
    if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        temp.committed();
        if (durability == Durability::Flush)
            FlushFolderOf(to);
        return true;
    }
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // The file system cannot refuse to replace on rename: a hard link refuses just as well.
        temp.unmark();
        if (::link(temp.path().c_str(), to.c_str()) == 0)
            return true;  // the temporary goes with TempFile's destructor
        err = errno;
    }
    if (err != EEXIST)
        fail(err);
    existing();  // something took the name meanwhile: kept if it is a backup, else an error
    return false;
}

bool CopyFileReplace(const std::string &from, const std::string &to)
{
    Fd src;
    struct stat st;
    if (!OpenSource(from, src, st))
        return false;
    struct stat old;
    if (::lstat(to.c_str(), &old) == 0 && S_ISDIR(old.st_mode))
        return false;
    TempFile temp(to);
    if (!CopyIntoTemp(src.get(), st, temp) || !temp.Name() || !temp.close())
        return false;
    AtPoint(SavePoint::BeforeRename, to);
    if (::rename(temp.path().c_str(), to.c_str()) != 0)
        return false;
    temp.committed();
    return true;
}

bool DeleteFile(const std::string &path) { return ::unlink(path.c_str()) == 0; }

std::optional<std::int64_t> LastWriteTime(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    std::int64_t t = st.st_mtim.tv_sec;
    t -= ((t % 2) + 2) % 2;  // the two-second grid, also before 1970
    return t;
}

bool RemoveStaleTempFile(const std::string &path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    struct stat held;
    if (!fd.valid() || ::fstat(fd.get(), &held) != 0)
        return false;
    // Only a file we would have made: regular, ours, with no other name, carrying our mark.
    if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid() || held.st_nlink != 1 || !Marked(fd.get()))
        return false;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;  // still being written by a running save
    // Only the file that was looked at: not one that took its name meanwhile.
    struct stat now;
    if (::lstat(path.c_str(), &now) != 0 || held.st_ino != now.st_ino || held.st_dev != now.st_dev)
        return false;
    return ::unlink(path.c_str()) == 0;
}

void SetTestSeams(const TestSeams &seams) { g_seams = seams; }

bool IsTempFileName(std::string_view name)
{
    return name.size() == kTempPrefix.size() + kTempRandom && name.substr(0, kTempPrefix.size()) == kTempPrefix;
}

}  // namespace quandrel::fs
