// Fun: the small text rules that the commands, the jobs and the windows share.
// Plain byte strings in the code page in use; no Qt, no file system, no global state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/CharRule.h"

namespace quandrel {

// Windows: separators backslash and colon, NormalizeFolderPath turns the first slash into a
// backslash. Posix: the only separator is "/" (what the program uses on Linux).
enum class PathStyle { Windows, Posix };

// Bytes 'A'-'Z' become 'a'-'z', byte by byte, without regard to double-byte characters.
std::string AsciiLower(std::string_view text);

// Every space (0x20) removed; tabs and other blanks stay.
std::string RemoveSpaces(std::string_view text);

// The last n bytes when n is smaller than the length, otherwise the whole text.
std::string RightChars(std::string_view text, std::size_t n);

// The first n bytes when n is smaller than the length, otherwise the whole text.
std::string LeftChars(std::string_view text, std::size_t n);

// The text in folder form: ends with the separator; an empty or all-space text stays as it is.
std::string NormalizeFolderPath(std::string_view text, PathStyle style);

// The parts of a path. folder runs up to and including the last separator, name is what
// follows it, ext runs from the last dot of the name onward (dot included) or is empty.
// Windows style: separators and dots count only where they begin a character under the rule.
// Posix style: every "/" and "." byte counts, whatever the rule.
struct PathParts {
    std::string_view folder;
    std::string_view name;
    std::string_view ext;
};
PathParts SplitPath(std::string_view path, PathStyle style, CharRule rule);

inline std::string FolderPart(std::string_view path, PathStyle style, CharRule rule)
{
    return std::string(SplitPath(path, style, rule).folder);
}

}  // namespace quandrel
