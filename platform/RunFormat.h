// The text of a run's journal, one line a header, a file or the end, tab-separated, paths and
// texts in hex. The header's tag is the format's version: QR1 (no folder identity, old sizes)
// and QR2 (the chosen folder's identity; each keeper's disk blocks) are read; any other is
// refused by name, never guessed at. No Qt; no global state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RunStore.h"

namespace quandrel::fs::journal {

inline constexpr const char *kVersion = "QR2";

std::string Hex(std::string_view bytes);
std::vector<std::string_view> Fields(std::string_view line);
bool Number(std::string_view text, std::int64_t &value);

std::string HeaderLine(const RunHeader &header, std::int64_t timeNs);
struct KeptLine {
    std::uint64_t seq = 0;
    KeptKind kind = KeptKind::None;
    FileStamp keptStamp;
    std::uint64_t bytes = 0;  // the keeper's blocks on disk, in bytes
};
std::string RecordLine(const KeptLine &kept, const FileStamp &old, const FileStamp &written, const std::string &hash,
                       const std::string &truePath, const std::string &keptPlace);

enum class HeaderRead { Ok, Malformed, UnknownVersion };
// summary.version is set from the tag, also when it is unknown.
HeaderRead ParseHeader(std::string_view line, RunSummary &summary);
bool ParseRecord(std::string_view line, const std::string &version, RunRecord &record);
// What a record's keeper counts against the store's limit, without reading the rest of the line.
std::uint64_t KeptSize(std::string_view line, const std::string &version);

}  // namespace quandrel::fs::journal
