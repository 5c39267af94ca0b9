/*
 * Turns run data into journal text and back. It does the hex encoding of paths and texts, tab
 * splitting, strict decimal parsing, and the header and file-record lines of both the QR1 and QR2
 * layouts. Content hashes are XXH3 128-bit digests written as 32 lowercase hex digits, high half
 * first. ParseHeader must read a journal's header before ParseRecord or KeptSize see its records,
 * since both choose their layout from the version string it stores in the summary.
 */
#include "platform/RunFormat.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "common/Error.h"

namespace quandrel::fs {

namespace {

// The 32 digits and the terminator fit in the 40 bytes. high64 is written first, so the text reads
// as one 128-bit number.
std::string HashText(const XXH128_hash_t &h)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    return buf;
}

}  // namespace

std::string ContentHash(std::string_view bytes) { return HashText(XXH3_128bits(bytes.data(), bytes.size())); }

// Streams the file through an XXH3 state, so it is never held whole. The stamp is taken from the
// reader before any byte is read, and the reader refuses a symbolic link.
std::string FileContentHash(const Place &path, FileStamp &stamp)
{
    FileReader reader(path, LinkPolicy::Refuse);
    stamp = reader.Stamp();
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    if (!state)
        throw OutOfMemory();
    XXH3_128bits_reset(state.get());
    // 256 << 10 is 262144 bytes, so a 1 MiB file is hashed in four updates.
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    const std::unique_ptr<char[]> buffer(new char[kPiece]);  // not cleared: every byte used is read
    while (const std::size_t n = reader.Read(buffer.get(), kPiece))
        XXH3_128bits_update(state.get(), buffer.get(), n);
    return HashText(XXH3_128bits_digest(state.get()));
}


namespace journal {

namespace {

// The inverse of Hex. Only lowercase digits are accepted, so uppercase letters or an odd length
// give nullopt. For example, "4a" gives 4 * 16 + 10, the byte 74.
std::optional<std::string> Unhex(std::string_view hex)
{
    const auto digit = [](char c) -> int {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (hex.size() % 2)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string StampFields(const FileStamp &s)
{
    return std::to_string(s.dev) + '\t' + std::to_string(s.ino) + '\t' + std::to_string(s.size) + '\t' +
           std::to_string(s.mtimeSec) + '\t' + std::to_string(s.mtimeNsec);
}

// Reads the five fields starting at `at`, in the order StampFields writes them. The caller must
// already know that f holds at least at + 5 fields.
bool ParseStamp(const std::vector<std::string_view> &f, std::size_t at, FileStamp &s)
{
    std::int64_t v[5];
    for (int i = 0; i < 5; ++i)
        if (!Number(f[at + i], v[i]))
            return false;
    s = FileStamp{static_cast<std::uint64_t>(v[0]), static_cast<std::uint64_t>(v[1]), v[2], v[3], v[4]};
    return true;
}

// Like Number but unsigned: a leading minus, trailing text or an empty field all fail.
bool Unsigned(std::string_view text, std::uint64_t &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Each byte becomes two lowercase digits, high nibble first. A tab byte gives "09", so encoded
// fields never contain the tab or newline separators.
std::string Hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Always returns at least one field. Consecutive tabs give empty fields, so "a\t\tb" gives three,
// and a trailing tab gives a final empty one.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> out;
    for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        out.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        if (tab == std::string_view::npos)
            return out;
        from = tab + 1;
    }
}

// The whole text must be one in-range decimal integer. "12x", "" or a value overflowing int64 all
// return false.
bool Number(std::string_view text, std::int64_t &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// H QR2 time sub backup folder format find replace fsid rootInode [selection]
std::string HeaderLine(const RunHeader &h, std::int64_t timeNs)
{
    // Without a root, a default FolderIdentity's numbers are written. ParseHeader keeps a root
    // only when its inode is not 0.
    const FolderIdentity root = h.root.value_or(FolderIdentity{});
    return std::string("H\t") + kVersion + '\t' + std::to_string(timeNs) + '\t' + (h.subFolders ? '1' : '0') + '\t' +
           (h.backup ? '1' : '0') + '\t' + Hex(h.folder) + '\t' + Hex(h.format) + '\t' + Hex(h.find) + '\t' +
           Hex(h.replace) + '\t' + std::to_string(root.fsid) + '\t' + std::to_string(root.ino) +
           (h.selection.empty() ? "" : '\t' + Hex(h.selection)) + '\n';
}

// F seq kind old(5) written(5) hash kept(5) path kept [QR2: keeper's bytes on disk]
std::string RecordLine(const KeptLine &k, const FileStamp &old, const FileStamp &written, const std::string &hash,
                       const std::string &truePath, const std::string &keptPlace)
{
    // Writes 22 fields: tag, seq, the kind as one character, old stamp, written stamp, hash,
    // keeper stamp, both paths, and last the keeper's bytes.
    return "F\t" + std::to_string(k.seq) + '\t' + static_cast<char>(k.kind) + '\t' + StampFields(old) + '\t' +
           StampFields(written) + '\t' + hash + '\t' + StampFields(k.keptStamp) + '\t' + Hex(truePath) + '\t' +
           Hex(keptPlace) + '\t' + std::to_string(k.bytes) + '\n';
}

HeaderRead ParseHeader(std::string_view line, RunSummary &s)
{
    const std::vector<std::string_view> f = Fields(line);
    // The version is stored before it is checked, so an unknown tag can still be named to the
    // user.
    if (f.size() < 2 || f[0] != "H" || !f[1].starts_with("QR"))
        return HeaderRead::Malformed;
    s.version = std::string(f[1]);
    const bool v2 = f[1] == "QR2";
    if (!v2 && f[1] != "QR1")
        return HeaderRead::UnknownVersion;
    // QR2 runs that record their selection have one more field.
    const bool sized = v2 ? f.size() == 11u || f.size() == 12u : f.size() == 9u;
    if (!sized || !Number(f[2], s.timeNs))
        return HeaderRead::Malformed;
    if (f.size() == 12u) {
        const auto selection = Unhex(f[11]);
        if (!selection)
            return HeaderRead::Malformed;
        s.selection = *selection;
    }
    // Any value but "1" reads as false.
    s.subFolders = f[3] == "1";
    s.backup = f[4] == "1";
    std::string *texts[] = {&s.folder, &s.format, &s.find, &s.replace};
    for (int i = 0; i < 4; ++i) {
        const auto t = Unhex(f[5 + i]);
        if (!t)
            return HeaderRead::Malformed;
        *texts[i] = *t;
    }
    if (v2) {
        FolderIdentity root;
        if (!Unsigned(f[9], root.fsid) || !Unsigned(f[10], root.ino))
            return HeaderRead::Malformed;
        // An inode of 0 means the run recorded no root identity, so s.root stays empty.
        if (root.ino != 0)
            s.root = root;
    }
    return HeaderRead::Ok;
}

bool ParseRecord(std::string_view line, const std::string &version, RunRecord &r)
{
    const std::vector<std::string_view> f = Fields(line);
    // Every version other than QR1 is read with the 22-field QR2 layout.
    const std::size_t count = version == "QR1" ? 21 : 22;
    std::int64_t seq = 0;
    if (f.size() != count || f[0] != "F" || !Number(f[1], seq) || f[2].size() != 1)
        return false;
    r.seq = static_cast<std::uint64_t>(seq);
    r.kind = static_cast<KeptKind>(f[2][0]);
    const auto path = Unhex(f[19]), kept = Unhex(f[20]);
    if (!ParseStamp(f, 3, r.old) || !ParseStamp(f, 8, r.written) || !ParseStamp(f, 14, r.keptStamp) || !path || !kept)
        return false;
    if (count == 22 && !Unsigned(f[21], r.keptBytes))
        return false;
    // QR1 records carry no byte count, so a linked or copied keeper is charged its old size, with
    // a negative size taken as 0.
    if (count == 21 && (r.kind == KeptKind::Link || r.kind == KeptKind::Copy))
        r.keptBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(r.old.size, 0));
    r.hash = std::string(f[13]);
    r.path = *path;
    r.kept = *kept;
    return true;
}

// QR2 takes the last field, found from the end without splitting the line. It gives 0 when that
// field is not a plain unsigned number.
std::uint64_t KeptSize(std::string_view line, const std::string &version)
{
    if (version != "QR1") {
        const std::size_t tab = line.rfind('\t');
        std::uint64_t bytes = 0;
        return tab != std::string_view::npos && Unsigned(line.substr(tab + 1), bytes) ? bytes : 0;
    }
    // The first build counted the old size of a linked or copied keeper.
    std::size_t at = 0;
    std::string_view field[6];
    // Only the first six fields are split. A line with fewer than seven fields gives 0, because
    // the sixth must end in a tab.
    for (int i = 0; i < 6; ++i) {
        const std::size_t tab = line.find('\t', at);
        field[i] = line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
        if (tab == std::string_view::npos)
            return 0;
        at = tab + 1;
    }
    std::int64_t size = 0;
    const bool kept = field[2] == "L" || field[2] == "C";
    // Field 2 is the kind and field 5 the old size. Only kinds "L" and "C" with a positive size
    // count toward the limit.
    return kept && Number(field[5], size) && size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

}  // namespace journal
}  // namespace quandrel::fs
