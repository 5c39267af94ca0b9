#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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
#include "platform/FileInternals.h"

namespace quandrel::fs {

using namespace internal;

namespace {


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
void FlushFolderOf(const Place &path)
{
    const Place folder = path.Folder();
    Fd fd(::openat(folder.At(), folder.Name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
void PutInPlace(TempFile &temp, const Place &target, const std::string &path, bool flush,
                const FileStamp *expect = nullptr, const RenameHook &beforeRename = {})
{
    if (flush && !FlushFile(temp.fd()))
        throw Error("Stream write error");
    if (!temp.Name())
        ThrowCannotCreate(path, errno);
    if (beforeRename) {
        struct stat written;
        if (::fstat(temp.fd(), &written) != 0)
            throw Error("Stream write error");
        beforeRename(StampOf(written));
    }
    if (!temp.close())
        throw Error("Stream write error");
    AtPoint(SavePoint::BeforeRename, target.Path());
    // As late as can be: the file is still the one whose content the new text was made from.
    if (expect) {
        const std::optional<FileStamp> now = Stamp(target);
        if (!now || *now != *expect)
            throw Error(kModifiedWhileHandled);
    }
    if (::renameat(temp.path().At(), temp.path().Name(), target.At(), target.Name()) != 0)
        ThrowCannotCreate(path, errno);
    temp.committed();
    if (flush)
        FlushFolderOf(target);
}


// Bytes, permission bits and times of an open source into a fresh temporary beside `to`.
bool CopyIntoTemp(int src, const struct stat &st, TempFile &temp, bool flush = false)
{
    if (!temp.valid())
        return false;
    // A reflink shares the blocks where the file system can (same bytes, no copy); else the bytes.
    const bool cloned = ::ioctl(temp.fd(), FICLONE, src) == 0;
    char buffer[1 << 16];
    for (; !cloned;) {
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
    if (!CopyAttributes(src, Place(std::string()), temp.fd(), failedName))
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
bool OneInodeWithItsBackup(const Place &target, const struct stat &st)
{
    const auto sameInode = [&st](const Place &other) {
        struct stat o;
        return ::fstatat(other.At(), other.Name(), &o, AT_SYMLINK_NOFOLLOW) == 0 && o.st_dev == st.st_dev &&
               o.st_ino == st.st_ino;
    };
    constexpr std::string_view kBackup = ".mvk";
    const std::string_view name = target.BaseName();
    if (name.size() > kBackup.size() && name.substr(name.size() - kBackup.size()) == kBackup &&
        sameInode(target.Sibling(name.substr(0, name.size() - kBackup.size()))))
        return true;
    return sameInode(target.WithSuffix(kBackup));
}

// Every name of a hard-linked file must see the new text, so it is written in place. The room
// for the whole new content is taken first (an allocation that also fails past a file-size
// limit): without it the save fails before a byte is written, and the old content stays whole.
// A file system that cannot reserve room gets the same refusal rather than a save that may stop
// halfway through the only copy.
void WriteInPlace(const Place &target, const std::string &path, std::string_view data, bool flush)
{
    Fd fd(::openat(target.At(), target.Name(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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

bool ListOpened(DIR *dir, std::vector<DirEntry> &entries);  // and closes it

bool OpenSource(const Place &from, Fd &src, struct stat &st)
{
    // Never through a link: a backup or restore copies the file the walk listed, nothing else.
    src.adopt(::openat(from.At(), from.Name(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    return src.valid() && ::fstat(src.get(), &st) == 0 && S_ISREG(st.st_mode);
}


}  // namespace

bool internal::CopyIntoTempFile(int src, const struct stat &st, TempFile &temp) { return CopyIntoTemp(src, st, temp); }
bool internal::OpenSourceFile(const Place &from, Fd &src, struct stat &st) { return OpenSource(from, src, st); }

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
    return ListOpened(::opendir(folder.empty() ? "." : folder.c_str()), entries);
}

bool ListFolder(const OpenFolder &folder, std::vector<DirEntry> &entries)
{
    entries.clear();
    // A descriptor of its own to list through, the folder's being kept for its files. It shares
    // the position in the listing, so it starts from the top. One held by O_PATH (a folder that
    // may be searched but not read) cannot be listed.
    const int flags = ::fcntl(folder.Fd(), F_GETFL);
    if (flags >= 0 && (flags & O_PATH)) {
        errno = EACCES;  // held only to be searched: it was not allowed to be read
        return false;
    }
    const int fd = ::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (fd >= 0 && !dir)
        ::close(fd);
    if (dir)
        ::rewinddir(dir);
    return ListOpened(dir, entries);
}

namespace {

bool ListOpened(DIR *dir, std::vector<DirEntry> &entries)
{
    if (!dir)
        return false;
    const int dfd = ::dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            // The end, or a listing that broke off (an I/O error): the latter is a failure, not
            // a folder with fewer files.
            const int err = errno;
            ::closedir(dir);
            errno = err;
            return err == 0;
        }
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
}

}  // namespace

bool FolderExists(const std::string &path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const Place &path)
{
    struct stat st;
    return !path.Path().empty() && ::fstatat(path.At(), path.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISDIR(st.st_mode);
}


namespace {

bool StatAt(const Place &path, struct stat &st)
{
    return ::fstatat(path.At(), path.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

void WriteFileAtomic(const Place &place, std::string_view data, LinkPolicy links, Durability durability,
                     const FileStamp *expect, const RenameHook &beforeRename)
{
    const std::string &path = place.Path();
    const bool flush = durability == Durability::Flush;
    Place target = place;
    struct stat st;
    bool exists = StatAt(target, st);
    if (exists && S_ISLNK(st.st_mode) && links == LinkPolicy::Refuse)
        ThrowCannotCreate(path, ELOOP);
    if (exists && S_ISLNK(st.st_mode)) {
        // Save through a link into the file it names, and leave the link itself alone.
        char *resolved = ::realpath(path.c_str(), nullptr);
        if (resolved) {
            target = Place(std::string(resolved));
            std::free(resolved);
            exists = StatAt(target, st);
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
        Fd probe(::openat(target.At(), target.Name(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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
    PutInPlace(temp, target, path, flush, expect, beforeRename);
}

LinkBackupResult LinkBackup(const Place &from, const Place &to, Durability durability)
{
    if (::linkat(from.At(), from.Name(), to.At(), to.Name(), 0) == 0) {
        if (durability == Durability::Flush)
            FlushFolderOf(to);
        return LinkBackupResult::Made;
    }
    const int err = errno;
    if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EXDEV || err == EMLINK || err == ENOSYS)
        return LinkBackupResult::Unsupported;  // copied instead: every guarantee holds for a copy too
    if (err == EEXIST) {
        struct stat st;
        if (StatAt(to, st) && S_ISREG(st.st_mode))
            return LinkBackupResult::Existed;
    }
    // A folder, a link or anything else of that name, or a name too long, no room...: the same
    // refusal as for a copy.
    if (!CopyFileNoReplace(from, to, durability))
        return LinkBackupResult::Existed;
    return LinkBackupResult::Made;  // not reached for those errors: the copy throws first
}

void ReplaceLinkedFile(const Place &place, std::string_view data, Durability durability, const FileStamp *expect,
                       const RenameHook &beforeRename)
{
    const std::string &path = place.Path();
    struct stat st;
    if (!StatAt(place, st))
        ThrowCannotCreate(path, errno);
    if (!S_ISREG(st.st_mode))
        ThrowCannotCreate(path, S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    {
        Fd probe(::openat(place.At(), place.Name(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        if (!probe.valid() && errno != EACCES)
            ThrowCannotCreate(path, errno);
        // A read-only file of the user's own is written all the same: it gets the owner's write
        // permission, on the new inode only, so that the backup keeps its bits.
        if (!probe.valid() && st.st_uid != ::geteuid())
            ThrowCannotCreate(path, EACCES);
    }
    TempFile temp(place);
    if (!temp.valid())
        ThrowCannotCreate(path, errno);
    FillTemp(temp, data);
    KeepOwner(temp.fd(), st);
    KeepAttributes(place, temp.fd(), path);
    if (::fchmod(temp.fd(), (st.st_mode & 07777) | S_IWUSR) != 0)
        ThrowCannotCreate(path, errno);
    PutInPlace(temp, place, path, durability == Durability::Flush, expect, beforeRename);
}

bool SameFile(const Place &a, const Place &b)
{
    struct stat sa, sb;
    return StatAt(a, sa) && StatAt(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<FileStamp> Stamp(const Place &path)
{
    struct stat st;
    if (!StatAt(path, st))
        return std::nullopt;
    return StampOf(st);
}

bool DeleteFileIfSame(const Place &path, const FileStamp &made)
{
    const std::optional<FileStamp> now = Stamp(path);
    return now && now->SameInode(made) && ::unlinkat(path.At(), path.Name(), 0) == 0;
}

unsigned HardLinkCount(const Place &path)
{
    struct stat st;
    return StatAt(path, st) ? static_cast<unsigned>(st.st_nlink) : 0u;
}

bool SetArchiveOnly(const Place &path)
{
    struct stat st;
    if (!StatAt(path, st) || S_ISLNK(st.st_mode))
        return false;
    if (st.st_mode & S_IWUSR)
        return true;
    // Through the file held open, never through a link that took its name meanwhile.
    Fd held(::openat(path.At(), path.Name(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (!held.valid() || ::fstat(held.get(), &now) != 0 || !S_ISREG(now.st_mode))
        return false;
    const std::string proc = "/proc/self/fd/" + std::to_string(held.get());
    const mode_t mode = (now.st_mode & 07777) | S_IWUSR;
    if (::chmod(proc.c_str(), mode) == 0)
        return true;
    return errno == ENOENT && ::fchmodat(path.At(), path.Name(), mode, 0) == 0;  // no /proc
}

bool CopyFileNoReplace(const Place &from, const Place &to, Durability durability)
{
    const auto fail = [&to](int err) -> bool {
        throw Error("Cannot create backup file \"" + to.Path() + "\". " + SystemErrorText(err));
    };
    // Only an earlier backup counts as one: a folder, a link (dangling or not) or a device of
    // that name holds none of the file's content.
    const auto existing = [&to, &fail]() -> bool {
        struct stat st;
        if (!StatAt(to, st))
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
    if (::renameat2(temp.path().At(), temp.path().Name(), to.At(), to.Name(), RENAME_NOREPLACE) == 0) {
        temp.committed();
        if (durability == Durability::Flush)
            FlushFolderOf(to);
        return true;
    }
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // The file system cannot refuse to replace on rename: a hard link refuses just as well.
        temp.unmark();
        if (::linkat(temp.path().At(), temp.path().Name(), to.At(), to.Name(), 0) == 0)
            return true;  // the temporary goes with TempFile's destructor
        err = errno;
    }
    if (err != EEXIST)
        fail(err);
    existing();  // something took the name meanwhile: kept if it is a backup, else an error
    return false;
}

bool CopyFileReplace(const Place &from, const Place &to)
{
    Fd src;
    struct stat st;
    if (!OpenSource(from, src, st))
        return false;
    struct stat old;
    if (StatAt(to, old) && S_ISDIR(old.st_mode))
        return false;
    TempFile temp(to);
    if (!CopyIntoTemp(src.get(), st, temp) || !temp.Name() || !temp.close())
        return false;
    AtPoint(SavePoint::BeforeRename, to.Path());
    if (::renameat(temp.path().At(), temp.path().Name(), to.At(), to.Name()) != 0)
        return false;
    temp.committed();
    return true;
}

bool DeleteFile(const Place &path) { return ::unlinkat(path.At(), path.Name(), 0) == 0; }

std::optional<std::int64_t> LastWriteTime(const Place &path)
{
    struct stat st;
    if (::fstatat(path.At(), path.Name(), &st, 0) != 0)
        return std::nullopt;
    std::int64_t t = st.st_mtim.tv_sec;
    t -= ((t % 2) + 2) % 2;  // the two-second grid, also before 1970
    return t;
}

bool RemoveStaleTempFile(const Place &path)
{
    Fd fd(::openat(path.At(), path.Name(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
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
    if (!StatAt(path, now) || held.st_ino != now.st_ino || held.st_dev != now.st_dev)
        return false;
    return ::unlinkat(path.At(), path.Name(), 0) == 0;
}

void SetTestSeams(const TestSeams &seams) { internal::Seams() = seams; }

bool IsTempFileName(std::string_view name)
{
    return name.size() == kTempPrefix.size() + kTempRandom && name.substr(0, kTempPrefix.size()) == kTempPrefix;
}

}  // namespace quandrel::fs
