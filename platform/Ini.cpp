// The settings file: our own private-profile reader and writer.
//
// Reading takes the first section whose name matches (ASCII case ignored) and in it the first
// key that matches; blanks around the value and one pair of enclosing quotes are removed.
// Writing rewrites the whole file atomically (temporary file in the same folder, then rename),
// so a kill at any moment leaves either the former file or the new one. Lines that are not ours
// (comments, garbage) are kept as they were, with their line ends made CR LF.
//
// Robustness: a file larger than kIniMaxFileSize, or one that is not a regular file, reads as
// empty and is never rewritten (we do not replace what we could not read). Parsing is one
// linear pass, so no content can make it slow. Nothing here throws.
#include "platform/Ini.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace quandrel {

namespace {

constexpr std::size_t kMaxValueBytes = 2047;  // what a 2048-byte reader buffer can hold
constexpr std::string_view kCrLf = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// One line of the file, without its line end.
struct LineInfo {
    bool isHeader = false;
    std::string_view name;   // section name of a header, key name of any other line
    std::string_view value;  // trimmed text after the first '=' (empty without '=')
};

LineInfo Classify(std::string_view line)
{
    LineInfo info;
    std::string_view t = Trim(line);
    if (!t.empty() && t.front() == '[') {
        info.isHeader = true;
        t.remove_prefix(1);
        std::size_t close = t.find(']');
        info.name = Trim(close == std::string_view::npos ? t : t.substr(0, close));
        return info;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        info.name = t;
    } else {
        info.name = Trim(t.substr(0, eq));
        info.value = Trim(t.substr(eq + 1));
    }
    return info;
}

// Calls f(line) for every line; a line ends at CR LF, a lone CR or a lone LF. Stops when f
// returns false.
template <typename F>
void ForEachLine(std::string_view data, F &&f)
{
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find_first_of(kCrLf, pos);
        if (end == std::string_view::npos) {
            f(data.substr(pos));
            return;
        }
        if (!f(data.substr(pos, end - pos)))
            return;
        pos = end + ((data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 2 : 1);
    }
}

enum class ReadStatus { Ok, Missing, Failed };

// The whole file, when it is a regular file of at most kIniMaxFileSize bytes.
ReadStatus ReadSettingsFile(const std::string &path, std::string &out)
{
    out.clear();
    if (path.empty())
        return ReadStatus::Missing;
    // O_NONBLOCK: a FIFO put in the file's place must not block the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
    ReadStatus status = ReadStatus::Ok;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > kIniMaxFileSize) {
        status = ReadStatus::Failed;
    } else {
        try {
            out.resize(static_cast<std::size_t>(st.st_size) + 1);
            std::size_t got = 0;
            for (;;) {
                if (got == out.size()) {
                    // The file grew while read; allow it up to the cap.
                    if (out.size() > kIniMaxFileSize) {
                        status = ReadStatus::Failed;
                        break;
                    }
                    out.resize(std::min(out.size() * 2, kIniMaxFileSize + 1));
                }
                ssize_t n = ::read(fd, out.data() + got, out.size() - got);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    status = ReadStatus::Failed;
                    break;
                }
                if (n == 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            out.resize(got);
        } catch (...) {
            status = ReadStatus::Failed;
        }
    }
    ::close(fd);
    if (status != ReadStatus::Ok)
        out.clear();
    return status;
}

std::string_view FindValue(std::string_view data, std::string_view section, std::string_view key)
{
    enum { Before, Inside, Done } state = Before;
    std::string_view found;
    ForEachLine(data, [&](std::string_view line) {
        LineInfo info = Classify(line);
        if (info.isHeader) {
            if (state == Inside) {
                state = Done;
                return false;
            }  // only the first such section
            if (SameName(info.name, section))
                state = Inside;
            return true;
        }
        if (state == Inside && SameName(info.name, key)) {
            found = info.value;
            state = Done;
            return false;
        }
        return true;
    });
    return found;
}

// What the writer stores: the value up to its first CR, LF or NUL, so a value can never start
// a new line (and with it a section or key of its own), and the file stays a C-string text.
std::string_view StorableValue(std::string_view value)
{
    return value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
}

bool ValidName(std::string_view name, std::string_view forbidden)
{
    if (name.empty() || Trim(name).size() != name.size())
        return false;
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return false;
    return name.find_first_of(forbidden) == std::string_view::npos;
}

bool ValidEntry(const IniEntry &e)
{
    return ValidName(e.section, "]") && ValidName(e.key, "=") && e.key.front() != '[';
}

void Apply(std::vector<std::string> &lines, const IniEntry &e)
{
    std::size_t n = lines.size();
    std::size_t sec = n;
    for (std::size_t i = 0; i < n; ++i) {
        LineInfo info = Classify(lines[i]);
        if (info.isHeader && SameName(info.name, e.section)) {
            sec = i;
            break;
        }
    }
    if (sec == n) {
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.emplace_back();
        lines.push_back("[" + e.section + "]");
        lines.push_back(e.key + "=" + std::string(StorableValue(e.value)));
        return;
    }
    std::size_t lastFilled = sec;
    for (std::size_t i = sec + 1; i < n; ++i) {
        LineInfo info = Classify(lines[i]);
        if (info.isHeader)
            break;
        if (SameName(info.name, e.key)) {
            // The key keeps its spelling in the file; only the value changes.
            lines[i] = std::string(info.name) + "=" + std::string(StorableValue(e.value));
            return;
        }
        if (!Trim(lines[i]).empty())
            lastFilled = i;
    }
    // A new key goes after the section's last line, before the blank lines that part it from the next.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastFilled + 1),
                 e.key + "=" + std::string(StorableValue(e.value)));
}

bool WriteEntries(const std::string &path, const std::vector<IniEntry> &entries)
{
    for (const IniEntry &e : entries)
        if (!ValidEntry(e))
            return false;
    std::string old;
    if (ReadSettingsFile(path, old) == ReadStatus::Failed)
        return false;

    std::vector<std::string> lines;
    ForEachLine(old, [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    for (const IniEntry &e : entries)
        Apply(lines, e);

    std::string data;
    std::size_t total = 0;
    for (const std::string &l : lines)
        total += l.size() + 2;
    data.reserve(total);
    for (const std::string &l : lines) {
        data += l;
        data += kCrLf;
    }
    if (data == old)
        return true;  // already stored: leave the file alone

    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    fs::WriteFileAtomic(path, data);
    return true;
}

std::string ConfigFolder()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;  // relative or empty: not valid, use the default
    std::string home;
    const char *env = std::getenv("HOME");
    if (env != nullptr && env[0] != '\0') {
        home = env;
    } else {
        struct passwd pw { };
        struct passwd *result = nullptr;
        std::vector<char> buf(16384);
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
            result->pw_dir != nullptr)
            home = result->pw_dir;
    }
    if (home.empty())
        return {};
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return (home == "/" ? std::string() : home) + "/.config";
}

}  // namespace

std::string SettingsFilePath()
{
    try {
        std::string folder = ConfigFolder();
        if (folder.empty())
            return {};
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return (folder == "/" ? std::string() : folder) + "/Morvane.ini";
    } catch (...) {
        return {};
    }
}

std::string IniReadValue(const std::string &path, const std::string &section, const std::string &key)
{
    try {
        std::string data;
        if (ReadSettingsFile(path, data) != ReadStatus::Ok)
            return {};
        std::string_view v = FindValue(data, section, key);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return std::string(v.substr(0, kMaxValueBytes));
    } catch (...) {
        return {};
    }
}

bool IniWriteValues(const std::string &path, const std::vector<IniEntry> &entries)
{
    try {
        return WriteEntries(path, entries);
    } catch (...) {
        return false;
    }
}

bool IniWriteValue(const std::string &path, const std::string &section, const std::string &key,
                   const std::string &value)
{
    return IniWriteValues(path, {IniEntry{section, key, value}});
}

}  // namespace quandrel
