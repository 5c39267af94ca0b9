// What `quandrel [FOLDER]` asks for at start: the help or version text (printed without a
// window), a folder for the folder boxes, or a mistake in the arguments. No Qt: the text must be
// printed before anything needs a display.
#pragma once

#include <string>
#include <vector>

namespace quandrel {

struct StartRequest {
    enum class Kind { Window, Help, Version, Refused } kind = Kind::Window;
    std::string folder;   // Window: the folder named, as given; empty when none
    std::string message;  // Refused: what is wrong
};

// The help text, also the source of the manual page.
const char *StartHelpText();

// Reads the arguments after the program name. Qt's own options are to be removed before (as
// QApplication does); "--" ends the options, so that a folder may begin with "-".
StartRequest ParseStartArguments(const std::vector<std::string> &args);

// Whether the arguments ask for the help or version text, looked for before Qt sees them (it
// would need a display first). Stops at "--".
StartRequest::Kind EarlyRequest(const std::vector<std::string> &args);

// A folder named at start as an absolute path, taken from the current folder when relative
// ("." is the current folder itself); its bytes otherwise as given.
std::string AbsoluteFolder(const std::string &folder);

}  // namespace quandrel
