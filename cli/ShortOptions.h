// The one-letter options of quandrel-cli, as grep and rg users type them, and the other small
// helpers of its command line: the text to find read from a file, colour on a terminal.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel::cli {

// The arguments with each one-letter option written as its long name ("-s" as "--case"), and
// bundled letters ("-sn") taken one by one. The value of an option that takes one is left as it
// is, whatever it looks like. A letter that is no option is left in place, to be refused as an
// unknown argument.
std::vector<std::string> ExpandShortOptions(const std::vector<std::string> &args,
                                            const std::function<bool(const std::string &)> &takesValue);

// The text to find as a --find-file holds it: one final line break (LF or CR LF) dropped, as
// `echo TEXT >FILE` adds it. Any line break left in it is for the caller to refuse.
std::string FindTextOfFile(std::string content);

// Whether --color=WHEN colours the output: "auto" only on a terminal that is no dumb one.
// nullopt when WHEN is none of auto, always, never.
std::optional<bool> ColourWanted(std::string_view when, bool outputIsTerminal, const char *term);

// A line of `find --lines` as PATH:LINE:TEXT, coloured as rg colours it when asked: the path
// magenta, the line number green, each match bold red. marks: [from, to) byte ranges of text.
std::string LinesRow(std::string_view path, long long number, std::string_view text,
                     std::span<const std::pair<std::size_t, std::size_t>> marks, bool colour);

}  // namespace quandrel::cli
