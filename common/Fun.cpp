#include "common/Fun.h"

#include <algorithm>

namespace quandrel {

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    }
    return out;
}

std::string RemoveSpaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != ' '; });
    return out;
}

std::string RightChars(std::string_view text, std::size_t n)
{
    return std::string(n < text.size() ? text.substr(text.size() - n) : text);
}

std::string LeftChars(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

std::string NormalizeFolderPath(std::string_view text, PathStyle style)
{
    if (RemoveSpaces(text).empty())
        return std::string(text);
    std::string out(text);
    const char sep = style == PathStyle::Windows ? '\\' : '/';
    if (style == PathStyle::Windows) {
        if (auto slash = out.find('/'); slash != std::string::npos)
            out[slash] = '\\';
    }
    if (out.back() != sep)
        out.push_back(sep);
    return out;
}

PathParts SplitPath(std::string_view path, PathStyle style, CharRule rule)
{
    // On POSIX every "/" byte separates, whatever comes before it (the kernel's rule), and a dot
    // never lies inside a character of a UTF-8 or GBK-like name: no byte pairs with the next.
    if (style == PathStyle::Posix)
        rule = CharRule::SingleByte;
    std::size_t nameStart = 0;  // just after the last separator
    std::size_t lastDot = std::string_view::npos;
    for (std::size_t i = 0; i < path.size();) {
        const auto b = static_cast<unsigned char>(path[i]);
        const bool sep = style == PathStyle::Windows ? (b == '\\' || b == ':') : b == '/';
        if (sep) {
            nameStart = i + 1;
            lastDot = std::string_view::npos;
        } else if (b == '.') {
            lastDot = i;
        }
        // Under a multi-byte rule the bytes after a lead byte are never a separator or a dot.
        i += IsMultiByte(rule) && b >= 0x80
                 ? CharLength(reinterpret_cast<const unsigned char *>(path.data()) + i, path.size() - i, rule)
                 : 1;
    }
    PathParts parts;
    parts.folder = path.substr(0, nameStart);
    parts.name = path.substr(nameStart);
    if (lastDot != std::string_view::npos)
        parts.ext = path.substr(lastDot);
    return parts;
}

}  // namespace quandrel
