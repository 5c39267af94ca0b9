// Our own private-profile (INI) reader and writer for the settings file, and where that file
// lives. Each call goes to the file by its path; nothing is cached. No Qt.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quandrel {

// $XDG_CONFIG_HOME/Morvane.ini, or $HOME/.config/Morvane.ini when XDG_CONFIG_HOME is unset.
std::string SettingsFilePath();

// Writes one value; the file is rewritten atomically. Sections and keys keep the order of their
// first writing; lines end in CR LF. A value is stored up to its first CR, LF or NUL, so it
// never breaks its line (it cannot make a section or key of its own). Section and key names
// with line breaks, blanks at their ends, "]" (section) or "=" (key) are refused.
// False when the write failed; it reports nothing else.
bool IniWriteValue(const std::string &path, const std::string &section, const std::string &key,
                   const std::string &value);

// The value, blanks around it removed and one pair of enclosing quotes (double or single)
// removed, at most 2047 bytes; section and key names match without regard to ASCII case.
// Empty when the file, section or key is missing and on any failure.
std::string IniReadValue(const std::string &path, const std::string &section, const std::string &key);

struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};

// Writes several values in one atomic rewrite: the file ends exactly as after IniWriteValue for
// each entry in order, but a kill in the middle leaves either all of them or none.
bool IniWriteValues(const std::string &path, const std::vector<IniEntry> &entries);

// Settings files larger than this are not read (they read as empty) and never rewritten.
inline constexpr std::size_t kIniMaxFileSize = 2u * 1024u * 1024u;

}  // namespace quandrel
