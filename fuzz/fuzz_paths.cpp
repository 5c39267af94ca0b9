// The path rules on arbitrary bytes: the parts always rebuild the path and obey their rules.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Fun.h"

using namespace quandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first byte chooses the style and rule, so empty input has nothing to test.
    if (size < 1)
        return 0;
    // Bit 0 picks the path style and the remaining bits, modulo 3, pick one of the first three
    // CharRule values; for example, 0x05 gives Windows and rule value 2.
    const PathStyle style = data[0] & 1 ? PathStyle::Windows : PathStyle::Posix;
    const CharRule rule = static_cast<CharRule>((data[0] >> 1) % 3);
    const std::string path(reinterpret_cast<const char *>(data + 1), size - 1);

    const PathParts parts = SplitPath(path, style, rule);
    // The folder and name must rebuild the path byte for byte.
    if (std::string(parts.folder) + std::string(parts.name) != path)
        std::abort();
    if (!parts.ext.empty()) {
        // A non-empty extension must start with a dot and be a suffix of the name.
        if (parts.ext.front() != '.' || parts.ext.size() > parts.name.size() ||
            parts.name.substr(parts.name.size() - parts.ext.size()) != parts.ext)
            std::abort();
    }
    if (!parts.folder.empty()) {
        const char last = parts.folder.back();
        // A non-empty folder must end on a separator: a backslash or a drive colon for Windows, a
        // slash for Posix.
        const bool isSep = style == PathStyle::Windows ? (last == '\\' || last == ':') : last == '/';
        if (!isSep)
            std::abort();
    }

    // AsciiLower keeps the length and leaves no ASCII capitals.
    const std::string lowered = AsciiLower(path);
    if (lowered.size() != path.size())
        std::abort();
    for (char c : lowered)
        if (c >= 'A' && c <= 'Z')
            std::abort();

    const std::string folder = NormalizeFolderPath(path, style);
    // A path that is blank once spaces are removed comes back unchanged; any other path gets a
    // folder ending in the style's separator and at most one byte longer.
    if (RemoveSpaces(path).empty()) {
        if (folder != path)
            std::abort();
    } else {
        const char sep = style == PathStyle::Windows ? '\\' : '/';
        if (folder.empty() || folder.back() != sep || folder.size() > path.size() + 1)
            std::abort();
        // Normalising a second time must change nothing, but this is checked only for Posix.
        if (NormalizeFolderPath(folder, style) != folder && style == PathStyle::Posix)
            std::abort();
    }
    // The path is size-1 bytes long, so n=size and n=size+3 ask for more than it has; both helpers
    // must then clamp, and RightChars must return a suffix of min(n, length) bytes.
    for (std::size_t n : {std::size_t{0}, size / 2, size, size + 3}) {
        if (LeftChars(path, n) != path.substr(0, n))
            std::abort();
        const std::string right = RightChars(path, n);
        if (right.size() != std::min(n, path.size()) ||
            path.compare(path.size() - right.size(), right.size(), right) != 0)
            std::abort();
    }
    return 0;
}
