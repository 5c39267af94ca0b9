#include "platform/TreeClaim.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "platform/FileInternals.h"
#include "platform/FileSystem.h"
#include "platform/StateFolder.h"

namespace quandrel::fs {

namespace {

using internal::Fd;

struct FolderId {
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const FolderId &) const = default;
};

// The folder and every folder above it, up to the root, by identity.
std::vector<FolderId> Chain(const std::string &folder)
{
    std::vector<FolderId> chain;
    Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (fd.valid()) {
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            break;
        const FolderId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        if (!chain.empty() && chain.back() == id)
            break;  // the root is its own parent
        chain.push_back(id);
        fd.adopt(::openat(fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (chain.empty())
        throw Error("Cannot open folder \"" + folder + "\". " + SystemErrorText(errno));
    return chain;
}

// A claim's file: whether its job takes subfolders, then its folder's chain, one per line.
std::string Describe(bool subFolders, const std::vector<FolderId> &chain)
{
    std::ostringstream out;
    out << (subFolders ? 1 : 0) << '\n';
    for (const FolderId &id : chain)
        out << id.dev << ' ' << id.ino << '\n';
    return out.str();
}

bool Parse(const std::string &text, bool &subFolders, std::vector<FolderId> &chain)
{
    std::istringstream in(text);
    int sub = 0;
    if (!(in >> sub))
        return false;
    subFolders = sub != 0;
    FolderId id;
    while (in >> id.dev >> id.ino)
        chain.push_back(id);
    return !chain.empty();
}

bool Contains(const std::vector<FolderId> &chain, const FolderId &id)
{
    for (std::size_t i = 1; i < chain.size(); ++i)
        if (chain[i] == id)
            return true;
    return false;
}

bool Overlap(bool aSub, const std::vector<FolderId> &a, bool bSub, const std::vector<FolderId> &b)
{
    return a[0] == b[0] || (aSub && Contains(b, a[0])) || (bSub && Contains(a, b[0]));
}

std::string ReadAll(int fd)
{
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// Whether a running job's claim overlaps; a claim that nothing holds any more (its job was
// killed) is removed. Called with the claims folder's guard held.
bool Overlapped(const std::string &claims, bool subFolders, const std::vector<FolderId> &chain)
{
    std::vector<DirEntry> entries;
    if (!ListFolder(claims, entries))
        throw Error("Cannot open folder \"" + claims + "\". " + SystemErrorText(errno));
    for (const DirEntry &e : entries) {
        if (e.kind != EntryKind::File || e.name == ".guard")
            continue;
        const std::string path = claims + "/" + e.name;
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd.valid())
            continue;
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) {
            ::unlink(path.c_str());  // left by a job that was killed
            continue;
        }
        bool otherSub = false;
        std::vector<FolderId> other;
        if (Parse(ReadAll(fd.get()), otherSub, other) && Overlap(subFolders, chain, otherSub, other))
            return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<TreeClaim> TreeClaim::Take(const std::string &claims, const std::string &folder, bool subFolders)
{
    const auto fail = [&claims](int err) {
        throw Error("Cannot create file \"" + claims + "\". " + SystemErrorText(err));
    };
    // The folder itself first: a job of another user, or with another state folder, holds it.
    Fd locked(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!locked.valid())
        throw Error("Cannot open folder \"" + folder + "\". " + SystemErrorText(errno));
    if (::flock(locked.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return nullptr;
        throw Error("无法锁定文件夹[" + folder + "](" + SystemErrorText(errno) + ")");
    }
    MakePrivateFolder(claims);
    const std::vector<FolderId> chain = Chain(folder);
    // One claim is taken at a time, so that two jobs starting together cannot both pass the check.
    const std::string guardPath = claims + "/.guard";
    Fd guard(::open(guardPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!guard.valid() || ::flock(guard.get(), LOCK_EX) != 0)
        fail(errno);
    if (Overlapped(claims, subFolders, chain))
        return nullptr;
    std::string path = claims + "/" + std::to_string(chain[0].dev) + "-" + std::to_string(chain[0].ino) + "-" +
                       std::to_string(::getpid()) + "-" + internal::RandomSuffix();
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX) != 0)
        fail(errno);
    const std::string text = Describe(subFolders, chain);
    if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        const int err = errno ? errno : ENOSPC;
        ::unlink(path.c_str());
        fail(err);
    }
    return std::unique_ptr<TreeClaim>(new TreeClaim(fd.release(), std::move(path), locked.release()));
}

void TreeClaim::Release()
{
    if (m_fd < 0)
        return;
    ::unlink(m_path.c_str());  // while still locked: a new claim never reads a half-gone one
    ::close(m_fd);
    m_fd = -1;
    ::close(m_folderFd);
}

TreeClaim::~TreeClaim() { Release(); }

std::string ClaimsFolder()
{
    const char *xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/quandrel/claims";
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return {};
    std::string h = home;
    while (h.size() > 1 && h.back() == '/')
        h.pop_back();
    return (h == "/" ? std::string() : h) + "/.local/state/quandrel/claims";
}

}  // namespace quandrel::fs
