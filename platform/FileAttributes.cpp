#include <cstring>
#include <new>
#include <vector>

#include "common/Error.h"
#include "platform/FileInternals.h"

namespace quandrel::fs::internal {

namespace {

// A name for the file at `from` that reaches that very file and no other: the attribute calls have
// no form relative to a folder, so the file is held (O_PATH, not through a link) and named by its
// descriptor. Where there is no /proc, by its path.
std::string HeldName(const Place &from, Fd &held)
{
    held.adopt(::openat(from.At(), from.Name(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!held.valid() || ::fstat(held.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return from.Path();  // the calls below fail on it as they would have
    std::string proc = "/proc/self/fd/" + std::to_string(held.get());
    return ::access(proc.c_str(), F_OK) == 0 ? proc : from.Path();
}

}  // namespace

bool CopyAttributes(int fromFd, const Place &fromPath, int to, std::string &failedName)
{
    Fd held;
    const std::string from = fromFd >= 0 ? std::string() : HeldName(fromPath, held);
    // Through the held descriptor the name is followed (to the file held); a plain path is not.
    const bool follow = held.valid() && from != fromPath.Path();
    const auto list = [&](char *buf, std::size_t size) {
        return fromFd >= 0 ? ::flistxattr(fromFd, buf, size)
               : follow    ? ::listxattr(from.c_str(), buf, size)
                           : ::llistxattr(from.c_str(), buf, size);
    };
    const auto get = [&](const char *name, void *buf, std::size_t size) {
        return fromFd >= 0 ? ::fgetxattr(fromFd, name, buf, size)
               : follow    ? ::getxattr(from.c_str(), name, buf, size)
                           : ::lgetxattr(from.c_str(), name, buf, size);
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

void KeepAttributes(const Place &from, int to, const std::string &path)
{
    std::string name;
    if (!CopyAttributes(-1, from, to, name)) {
        const int err = errno;
        throw Error("Cannot create file \"" + path + "\". " +
                    (name.empty() ? std::string() : "Its extended attribute " + name + " cannot be kept: ") +
                    SystemErrorText(err));
    }
}

}  // namespace quandrel::fs::internal
