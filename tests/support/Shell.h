// A shell command's standard output, for tests that hold a result against a standard tool's
// (diff, patch, grep).
#pragma once

#include <cstdio>
#include <string>

namespace quandrel::test {

inline std::string Shell(const std::string &command)
{
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace quandrel::test
