// Our own private-profile (INI) reader and writer for the settings file, and where that file
// lives. Each call goes to the file by its path; nothing is cached. No Qt.
#pragma once

#include <string>

namespace quandrel {

// $XDG_CONFIG_HOME/Morvane.ini, or $HOME/.config/Morvane.ini when XDG_CONFIG_HOME is unset.
std::string SettingsFilePath();

// Writes one value; the file is rewritten atomically. Sections and keys keep the order of their
// first writing; lines end in CR LF; CR and LF in a value never break its line.
// False when the write failed; it reports nothing else.
bool IniWriteValue(const std::string &path, const std::string &section, const std::string &key,
                   const std::string &value);

// The value, blanks around it removed and one pair of enclosing quotes (double or single)
// removed, at most 2047 bytes; section and key names match without regard to ASCII case.
// Empty when the file, section or key is missing and on any failure.
std::string IniReadValue(const std::string &path, const std::string &section, const std::string &key);

}  // namespace quandrel
