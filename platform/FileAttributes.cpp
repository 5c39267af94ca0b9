#include <cstring>
#include <new>
#include <vector>

#include "common/Error.h"
#include "platform/FileInternals.h"

namespace quandrel::fs::internal {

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

}  // namespace quandrel::fs::internal
