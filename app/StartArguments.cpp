/*
 * Reads the command line in two passes. EarlyRequest looks only for the help and version flags,
 * before Qt starts. ParseStartArguments, given what Qt leaves, accepts at most one folder and
 * refuses any other option. AbsoluteFolder then turns that folder into an absolute path.
 */
#include "app/StartArguments.h"

#include <filesystem>
#include <system_error>

namespace quandrel {

const char *StartHelpText()
{
    return R"(Usage: quandrel [OPTION]... [FOLDER]
Find, replace and restore text in many files at once, in a window (in simplified Chinese).
quandrel-cli runs the same jobs from scripts.

FOLDER fills the folder box of the three modes (Replace, Find and Restore); a relative one is
taken from the current folder. A folder dropped on the window from a file manager fills the
folder box of the mode shown.

Options:
  -h, --help     show this text and exit
  --version      show the version and exit
  --             what follows is the folder, even if it begins with -

Qt's own options (such as -platform NAME or -style NAME) are taken as well.

Files:
  ~/.config/Morvane.ini
                 the input histories and the [Options] section ($XDG_CONFIG_HOME/Morvane.ini
                 when XDG_CONFIG_HOME is set)
  ~/.local/state/quandrel/
                 the Replace runs kept for undo (runs/) and the claims of running jobs
                 (claims/); $XDG_STATE_HOME/quandrel/ when XDG_STATE_HOME is set
)";
}

StartRequest::Kind EarlyRequest(const std::vector<std::string> &args)
{
    for (const std::string &a : args) {
        // Arguments after "--" are folder names, so a "--help" there is no request.
        if (a == "--")
            break;
        if (a == "--help" || a == "-h")
            return StartRequest::Kind::Help;
        if (a == "--version")
            return StartRequest::Kind::Version;
    }
    return StartRequest::Kind::Window;
}

StartRequest ParseStartArguments(const std::vector<std::string> &args)
{
    StartRequest request;
    request.kind = EarlyRequest(args);
    if (request.kind != StartRequest::Kind::Window)
        return request;
    bool optionsEnded = false;
    std::vector<std::string> folders;
    for (const std::string &a : args) {
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            // A lone "-" is one character long and counts as a folder. Example: ["-x", "src"] is
            // refused at "-x", while ["--", "-x"] gives the folder "-x".
            return {StartRequest::Kind::Refused, {}, "unknown option '" + a + "'"};
        } else {
            folders.push_back(a);
        }
    }
    if (folders.size() > 1)
        return {StartRequest::Kind::Refused, {}, "one folder at most, " + std::to_string(folders.size()) + " given"};
    if (!folders.empty())
        request.folder = folders.front();
    return request;
}

std::string AbsoluteFolder(const std::string &folder)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    // On error the text comes back unchanged. Otherwise lexically_normal drops ".." steps without
    // touching the disk, so "a/../b" run from /home/u gives /home/u/b.
    return error ? folder : absolute.lexically_normal().string();
}

}  // namespace quandrel
