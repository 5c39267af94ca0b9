// What the tests that run quandrel-cli as a separate process share.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quandrel::test {

// In a forked child, its output already redirected: becomes quandrel-cli with args, its settings
// and its state (where jobs claim their trees) in folders of its own, never the user's. Never
// returns. locale: LC_ALL, or null to keep the caller's.
[[noreturn]] inline void ExecCli(std::vector<std::string> args, const std::string &configHome,
                                 const std::string &stateHome, const char *locale = "C.UTF-8")
{
    if (locale)
        ::setenv("LC_ALL", locale, 1);
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    std::vector<char *> argv{const_cast<char *>(QUANDREL_CLI)};
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(QUANDREL_CLI, argv.data());
    ::_exit(127);
}

}  // namespace quandrel::test
