// The list of files that --only names: read from a regular file, a pipe (FIFO, /dev/fd/N) or
// standard input alike, and its names made what the job takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quandrel::cli {

// The bytes of the list at path ("-": standard input), up to 1 GiB; nullopt with error set
// when it cannot be read.
std::optional<std::string> ReadList(const std::string &path, std::string &error);

// The entries of a list as the job takes them. With a relative folder, a relative entry is
// relative to the current directory, as find prints it (and as rg -l or find(1) print names):
// it becomes one relative to the folder, or stays absolute when it lies outside (the job then
// refuses it). With an absolute folder, entries are left as they are: relative to the folder.
std::vector<std::string> AsTaken(std::vector<std::string> entries, const std::string &folder);

}  // namespace quandrel::cli
