// What the tests that run quandrel-cli as a separate process share.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "jobs/tests/TestSupport.h"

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

struct Outcome {
    int code = -1;  // exit status, -1 when ended by a signal
    std::string out, err;
};

// quandrel-cli with args, its standard output and error captured in files; in the C.UTF-8
// locale, with settings and state of its own.
inline Outcome RunCli(std::vector<std::string> args)
{
    TempTree scratch;
    const std::string outPath = scratch.path("stdout"), errPath = scratch.path("stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ExecCli(std::move(args), scratch.root(), scratch.root());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch.read("stdout"), scratch.read("stderr")};
}

// RunCli with standard input read from a file holding input.
inline Outcome RunCliWithInput(std::vector<std::string> args, const std::string &input)
{
    TempTree in;
    const std::string path = in.write("stdin", input);
    const int saved = ::dup(0);
    ::dup2(::open(path.c_str(), O_RDONLY), 0);
    Outcome r = RunCli(std::move(args));
    ::dup2(saved, 0);
    ::close(saved);
    return r;
}

// Every regular file below root, by its path relative to it, with its bytes.
inline std::map<std::string, std::string> FilesBelow(const std::string &root)
{
    std::map<std::string, std::string> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), root).string()] = TempTree::ReadFile(e.path().string());
    return files;
}

// Applies a preview's diff with `patch -p1` in folder, as a user would; false when patch fails.
inline bool ApplyPatch(const std::string &folder, const std::string &diff)
{
    TempTree scratch;
    const std::string path = scratch.write("change.diff", diff);
    return std::system(("cd '" + folder + "' && patch -s -p1 < '" + path + "'").c_str()) == 0;
}

}  // namespace quandrel::test
