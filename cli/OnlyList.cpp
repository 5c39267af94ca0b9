#include "cli/OnlyList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quandrel::cli {

namespace {

constexpr std::size_t kMaxList = std::size_t{1} << 30;

// Reads fd to its end. A pipe gives its bytes in pieces, so the read goes on until end of file
// (never trusting a size), and an interrupted read is tried again.
bool ReadAll(int fd, std::string &text, std::string &error)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (text.size() + static_cast<std::size_t>(n) > kMaxList) {
            error = "the list is larger than 1 GiB";
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::optional<std::string> ReadList(const std::string &path, std::string &error)
{
    std::string text;
    if (path == "-")
        return ReadAll(STDIN_FILENO, text, error) ? std::optional(std::move(text)) : std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open file \"" + path + "\". " + std::strerror(errno);
        return std::nullopt;
    }
    const bool read = ReadAll(fd, text, error);
    ::close(fd);
    if (!read) {
        error = "Cannot read file \"" + path + "\". " + error;
        return std::nullopt;
    }
    return text;
}

std::vector<std::string> AsTaken(std::vector<std::string> entries, const std::string &folder)
{
    namespace fs = std::filesystem;
    if (folder.empty() || folder.starts_with('/'))
        return entries;
    std::error_code failed;
    const fs::path here = fs::current_path(failed);
    if (failed)
        return entries;
    fs::path top = (here / folder).lexically_normal();
    if (!top.has_filename())
        top = top.parent_path();  // "src/" names the folder src
    for (std::string &entry : entries) {
        if (entry.ends_with('/'))
            continue;  // names a folder: refused as it is
        const fs::path full = (here / entry).lexically_normal();
        const fs::path within = full.lexically_relative(top);
        const std::string relative = within.string();
        const bool inside = !within.empty() && relative != "." && !relative.starts_with("../") && relative != "..";
        entry = inside ? relative : full.string();
    }
    return entries;
}

}  // namespace quandrel::cli
