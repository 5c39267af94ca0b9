// The start commands' part for the choices of which files and how words match: the format
// list, the selection options and whole words, checked and made ready for the job plan.
// Internal to jobs/.
#pragma once

#include <optional>
#include <string>

#include "jobs/JobPlan.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"

namespace quandrel::detail {

// A format list (bytes) checked: empty when sound, else the refusal's message. A Replace's list
// may not name the backup format.
std::string FormatListProblem(const std::string &format, bool replace, const Encodings &names);

// The format as shown: the list trimmed, as typed.
std::string TrimmedList(const std::string &format);

// The selection for folder (normalised) made ready in plan; empty when sound, else the
// refusal's message (an exclusion the code page cannot write, or a malformed one).
std::string PrepareSelection(const SelectOptions &typed, const CodePage &names, const Encodings &files,
                             const std::string &folder, JobPlan &plan);

// The choices as the run list and the title line show them (UTF-8); empty for the defaults.
std::string ChoicesText(const SelectOptions &typed, bool word);

}  // namespace quandrel::detail
