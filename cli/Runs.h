// quandrel-cli runs: the Replace runs the journal keeps, for `quandrel-cli undo`.
#pragma once

#include <string>

#include "platform/CodePage.h"
#include "platform/Encoding.h"

namespace quandrel::cli {

// Prints the runs in the store, oldest first: tab-separated columns (id, start time, folder, find
// text, replace text, files, how it ended, undone or not) or JSON lines. The exit status.
int PrintRuns(const std::string &store, bool json, const Encodings &names, const CodePage &out);

// Removes run `id` (or, with all, every run) and the content it keeps, for good. The exit
// status: 2 when a run is not there or cannot be removed (its reason on standard error).
int DeleteRuns(const std::string &store, const std::string &id, bool all);

}  // namespace quandrel::cli
