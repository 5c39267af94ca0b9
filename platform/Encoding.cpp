#include "platform/Encoding.h"

#include <langinfo.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/Error.h"
#include "platform/Ini.h"

namespace quandrel {

namespace {

// Bytes from p on that are ASCII, counted sixteen at a time; stops at the block that holds the
// first byte >= 0x80 (or fewer than sixteen bytes before end).
const unsigned char *SkipAscii(const unsigned char *p, const unsigned char *end)
{
#if defined(__SSE2__)
    // Sixty-four bytes a step while they are all ASCII, as most text and source files are.
    while (end - p >= 64) {
        const auto *v = reinterpret_cast<const __m128i *>(p);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any) != 0)
            break;
        p += 64;
    }
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(v) != 0)
            break;
        p += 16;
    }
#else
    while (end - p >= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        if (((a | b) & 0x8080808080808080ull) != 0)
            break;
        p += 16;
    }
#endif
    return p;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed sequence that a byte >= 0x80 at p begins, 0 when there is none.
std::ptrdiff_t SequenceAt(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b0 = *p;
    // Ranges of the second byte that keep each lead byte's sequences in shortest form, out of
    // the surrogates and at most U+10FFFF (RFC 3629 table).
    std::ptrdiff_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (end - p < len || p[1] < lo || p[1] > hi)
        return 0;
    for (std::ptrdiff_t k = 2; k < len; ++k) {
        if (!IsContinuation(p[k]))
            return 0;
    }
    return len;
}

// Walks the UTF-8 sequences of bytes; each byte that starts no valid sequence is passed to
// onInvalid (its position), which returns false to stop the walk. False when the walk was stopped.
template <typename OnInvalid>
bool WalkUtf8(std::string_view bytes, OnInvalid onInvalid)
{
    auto p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *const end = p + bytes.size();
    while (p < end) {
        p = SkipAscii(p, end);
        if (p == end)
            break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const std::ptrdiff_t len = SequenceAt(p, end);
        if (len == 0 && !onInvalid(p))
            return false;
        p += len == 0 ? 1 : len;
    }
    return true;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes)
{
    return WalkUtf8(bytes, [](const unsigned char *) { return false; });
}

std::size_t CountInvalidUtf8(std::string_view bytes)
{
    std::size_t invalid = 0;
    WalkUtf8(bytes, [&invalid](const unsigned char *) {
        ++invalid;
        return true;
    });
    return invalid;
}

void AppendShownUtf8(std::string_view bytes, std::string &out)
{
    const auto *base = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t copied = 0;
    WalkUtf8(bytes, [&](const unsigned char *invalid) {
        const auto at = static_cast<std::size_t>(invalid - base);
        out.append(bytes.substr(copied, at - copied)).append("\xEF\xBF\xBD");
        copied = at + 1;
        return true;
    });
    out.append(bytes.substr(copied));
}

bool HasUtf8Bom(std::string_view bytes) { return bytes.substr(0, 3) == "\xEF\xBB\xBF"; }

int CodeUnitBytes(FileEncoding encoding)
{
    switch (encoding) {
    case FileEncoding::Utf16Le:
    case FileEncoding::Utf16Be:
        return 2;
    case FileEncoding::Utf32Le:
    case FileEncoding::Utf32Be:
        return 4;
    default:
        return 1;
    }
}

std::optional<FileEncoding> MarkedEncoding(std::string_view bytes)
{
    using namespace std::string_view_literals;
    if (bytes.substr(0, 4) == "\xFF\xFE\0\0"sv)
        return FileEncoding::Utf32Le;
    if (bytes.substr(0, 4) == "\0\0\xFE\xFF"sv)
        return FileEncoding::Utf32Be;
    if (bytes.substr(0, 2) == "\xFF\xFE")
        return FileEncoding::Utf16Le;
    if (bytes.substr(0, 2) == "\xFE\xFF")
        return FileEncoding::Utf16Be;
    if (HasUtf8Bom(bytes))
        return FileEncoding::Utf8;
    return std::nullopt;
}

namespace {

// The byte-order mark and iconv's name of the byte order it gives.
std::pair<std::string_view, const char *> MarkOf(FileEncoding encoding)
{
    using namespace std::string_view_literals;
    switch (encoding) {
    case FileEncoding::Utf16Le:
        return {"\xFF\xFE"sv, "UTF-16LE"};
    case FileEncoding::Utf16Be:
        return {"\xFE\xFF"sv, "UTF-16BE"};
    case FileEncoding::Utf32Le:
        return {"\xFF\xFE\0\0"sv, "UTF-32LE"};
    case FileEncoding::Utf32Be:
        return {"\0\0\xFE\xFF"sv, "UTF-32BE"};
    default:
        throw Error("Not a UTF-16 or UTF-32 encoding");
    }
}

}  // namespace

std::optional<std::string> DecodeMarked(std::string_view bytes, FileEncoding encoding)
{
    const auto [mark, name] = MarkOf(encoding);
    if (!bytes.starts_with(mark))
        return std::nullopt;
    std::string text = CodePage(name).Decode(bytes.substr(mark.size()));
    // Every byte that is no character came out as U+F7xx (EF 9C..9F xx), and so did a real
    // U+F7xx: either way the text would not encode back to the same bytes.
    for (std::size_t i = text.find('\xEF'); i != std::string::npos; i = text.find('\xEF', i + 1)) {
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (next >= 0x9C && next <= 0x9F)
            return std::nullopt;
    }
    return text;
}

std::optional<std::string> EncodeMarked(std::string_view utf8, FileEncoding encoding)
{
    const auto [mark, name] = MarkOf(encoding);
    if (!IsValidUtf8(utf8))
        return std::nullopt;
    std::optional<std::string> bytes = CodePage(name).Encode(utf8);
    if (bytes)
        bytes->insert(0, mark);
    return bytes;
}

std::string DefaultLegacyCodePage(std::string_view codeSet, std::string_view localeName)
{
    if (!codeSet.empty() && IsMultiByte(RuleForCodeSet(codeSet)))
        return std::string(codeSet);
    const std::string name = CanonicalCodeSetName(localeName.substr(0, localeName.find_first_of(".@")));
    if (name == "ZHTW" || name == "ZHHK")
        return "BIG5";
    if (name.rfind("JA", 0) == 0)
        return "CP932";
    if (name.rfind("KO", 0) == 0)
        return "CP949";
    return "GBK";  // the interface is simplified Chinese
}

std::string DefaultLegacyCodePage()
{
    const char *set = ::nl_langinfo(CODESET);
    const char *locale = std::setlocale(LC_CTYPE, nullptr);
    return DefaultLegacyCodePage(set ? set : "", locale ? locale : "");
}

Encodings::Encodings() : Encodings(CodePage("GBK"), true) { }

Encodings::Encodings(CodePage legacy) : Encodings(std::move(legacy), true) { }

Encodings::Encodings(CodePage legacy, bool perFile) : m_utf8("UTF-8"), m_legacy(std::move(legacy)), m_perFile(perFile)
{ }

Encodings Encodings::Forced(CodePage page) { return Encodings(std::move(page), false); }

EncodingDecision ChooseEncoding(std::size_t utf8Invalid, std::size_t legacyInvalid)
{
    if (utf8Invalid == 0)
        return {FileEncoding::Utf8, false};
    if (utf8Invalid < legacyInvalid)
        return {FileEncoding::Utf8, true};
    return {FileEncoding::Legacy, legacyInvalid > 0};
}

void EncodingTally::Feed(std::string_view bytes)
{
    // Up to the last byte after which every reading begins a character; the rest waits.
    std::size_t cut = bytes.size();
    while (cut > 0 && !EndsCharacter(static_cast<unsigned char>(bytes[cut - 1]), CharRule::Gb18030))
        --cut;
    if (cut == 0) {
        m_held.append(bytes);
        return;
    }
    if (m_held.empty()) {
        Count(bytes.substr(0, cut));
    } else {
        m_held.append(bytes.substr(0, cut));
        Count(m_held);
    }
    m_held.assign(bytes.substr(cut));
}

void EncodingTally::Count(std::string_view bytes)
{
    m_utf8Invalid += CountInvalidUtf8(bytes);
    m_legacyInvalid += m_legacy.InvalidBytes(bytes);
}

EncodingDecision EncodingTally::Result(bool utf8Mark)
{
    Count(m_held);
    m_held.clear();
    if (utf8Mark)
        return {FileEncoding::Utf8, m_utf8Invalid > 0};
    return ChooseEncoding(m_utf8Invalid, m_legacyInvalid);
}

EncodingDecision Encodings::Examine(std::string_view bytes) const
{
    // A UTF-16 or UTF-32 mark says what the file is, also when one page is forced for the run:
    // read as bytes of that page, such a file would be rewritten into nonsense.
    const std::optional<FileEncoding> marked = MarkedEncoding(bytes);
    if (marked && *marked != FileEncoding::Utf8)
        return {*marked, false};
    if (!m_perFile)
        return {FileEncoding::Legacy, false};
    if (IsValidUtf8(bytes))
        return {FileEncoding::Utf8, false};
    if (marked)
        return {FileEncoding::Utf8, true};
    return ChooseEncoding(CountInvalidUtf8(bytes), m_legacy.InvalidBytes(bytes));
}

FileEncoding Encodings::Decide(std::string_view bytes) const { return Examine(bytes).encoding; }

const CodePage &Encodings::PageFor(FileEncoding encoding) const
{
    return encoding == FileEncoding::Utf8 ? m_utf8 : m_legacy;
}

std::string Encodings::Name(FileEncoding encoding, bool invalidBytes) const
{
    return invalidBytes ? Name(encoding) + " (含无效字节)" : Name(encoding);
}

std::string Encodings::Name(FileEncoding encoding) const
{
    switch (encoding) {
    case FileEncoding::Utf8:
        return "UTF-8";
    case FileEncoding::Legacy:
        return m_legacy.Name();
    case FileEncoding::Utf16Le:
        return "UTF-16LE";
    case FileEncoding::Utf16Be:
        return "UTF-16BE";
    case FileEncoding::Utf32Le:
        return "UTF-32LE";
    case FileEncoding::Utf32Be:
        return "UTF-32BE";
    }
    return {};
}

std::string Encodings::DecodeName(std::string_view bytes) const
{
    return (IsValidUtf8(bytes) ? m_utf8 : m_legacy).Decode(bytes);
}

LegacyChoice ChooseLegacyCodePage(std::string_view settingName, const std::string &defaultName)
{
    if (!settingName.empty()) {
        try {
            return LegacyChoice{ByteCodePage(std::string(settingName)), {}};
        } catch (const Error &) {
            return LegacyChoice{CodePage(defaultName), std::string(settingName)};
        }
    }
    return LegacyChoice{CodePage(defaultName), {}};
}

LegacyChoice LegacyCodePageFromSettings(const std::string &settingsPath)
{
    return ChooseLegacyCodePage(IniReadValue(settingsPath, kOptionsSection, kLegacyCodePageKey),
                                DefaultLegacyCodePage());
}

bool KeepLineEndsFromSettings(const std::string &settingsPath)
{
    return IniReadValue(settingsPath, kOptionsSection, kKeepLineEndsKey) != "0";
}

}  // namespace quandrel
