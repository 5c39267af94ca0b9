#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "common/Error.h"
#include "platform/Encoding.h"

namespace quandrel {

namespace {

constexpr char32_t kEscapeBase = 0xF700;  // U+F700 + byte stands for a byte that does not decode

void AppendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendEscape(std::string &out, unsigned char byte) { AppendUtf8(out, kEscapeBase + byte); }

// Length of the well-formed UTF-8 sequence at s (shortest form, no surrogates, <= U+10FFFF),
// 0 when there is none; cp receives its code point.
std::size_t Utf8Sequence(std::string_view s, std::size_t i, char32_t &cp)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool IsEscape(char32_t cp) { return cp >= kEscapeBase && cp <= kEscapeBase + 0xFF; }

class Iconv {
public:
    Iconv(const std::string &to, const std::string &from) : m_cd(::iconv_open(to.c_str(), from.c_str())) { }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    ~Iconv()
    {
        if (valid())
            ::iconv_close(m_cd);
    }
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Code pages that iconv reads as a stream of code units (UTF-16, UTF-32, UTF-7...), not as a
// byte-sequence table.
bool IsUnicodeForm(const std::string &name)
{
    const std::string n = CanonicalCodeSetName(name);
    return n.rfind("UTF", 0) == 0 || n.rfind("UCS", 0) == 0;
}

// What one byte sequence decodes to, when it decodes losslessly: UTF-8 of at most two
// characters (Big5-HKSCS has sequences for a letter with a combining mark).
struct Decoded {
    std::uint8_t length = 0;  // 0: the sequence is not taken as a character
    char utf8[7] = {};
};

// Decodes exactly these bytes as whole characters and takes the result only when it encodes back
// to the same bytes and holds nothing in the escape range: otherwise a save would change bytes,
// or the escapes would be read back as other bytes.
class SequenceChecker {
public:
    explicit SequenceChecker(const std::string &name) : m_decode("UTF-8", name), m_encode(name, "UTF-8") { }

    Decoded check(std::string_view bytes)
    {
        Decoded result;
        if (!m_decode.valid() || !m_encode.valid())
            return result;
        char utf8[32];
        if (!convert(m_decode, bytes, utf8, sizeof utf8, m_utf8Length) || m_utf8Length == 0 ||
            m_utf8Length > sizeof result.utf8)
            return result;
        for (std::size_t i = 0; i < m_utf8Length;) {
            char32_t cp;
            const std::size_t len = Utf8Sequence(std::string_view(utf8, m_utf8Length), i, cp);
            if (len == 0 || IsEscape(cp))
                return result;
            i += len;
        }
        char back[32];
        std::size_t backLength = 0;
        if (!convert(m_encode, std::string_view(utf8, m_utf8Length), back, sizeof back, backLength) ||
            std::string_view(back, backLength) != bytes)
            return result;
        result.length = static_cast<std::uint8_t>(m_utf8Length);
        std::copy(utf8, utf8 + m_utf8Length, result.utf8);
        return result;
    }

private:
    // The whole input converted, shift state closed; false on any failure.
    static bool convert(Iconv &cd, std::string_view in, char *out, std::size_t outSize, std::size_t &outLength)
    {
        ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        char *i = const_cast<char *>(in.data());
        std::size_t inLeft = in.size();
        char *o = out;
        std::size_t oLeft = outSize;
        if (::iconv(cd.get(), &i, &inLeft, &o, &oLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return false;
        if (::iconv(cd.get(), nullptr, nullptr, &o, &oLeft) == static_cast<std::size_t>(-1))
            return false;
        outLength = static_cast<std::size_t>(o - out);
        return true;
    }

    Iconv m_decode;
    Iconv m_encode;
    std::size_t m_utf8Length = 0;
};

}  // namespace

namespace {

// Every one- and two-byte sequence of a code page, checked once (a few tens of milliseconds)
// and shared by all CodePage objects of that name, on any thread. Longer sequences (GB18030's
// four-byte ones, EUC-JP's three-byte ones) are checked as they are met.
struct SequenceTable {
    std::array<Decoded, 256> single;
    std::vector<Decoded> pairs;  // [lead - 0x80][trail]; empty for a single-byte code page

    SequenceTable(const std::string &name, bool doubleByte)
    {
        SequenceChecker checker(name);
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            single[static_cast<std::size_t>(b)] = checker.check(std::string_view(&c, 1));
        }
        if (!doubleByte)
            return;
        pairs.resize(128 * 256);
        for (int lead = 0x80; lead < 0x100; ++lead) {
            for (int trail = 0; trail < 0x100; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                pairs[static_cast<std::size_t>((lead - 0x80) * 256 + trail)] = checker.check(std::string_view(pair, 2));
            }
        }
    }

    static std::shared_ptr<const SequenceTable> For(const std::string &name, CharRule rule)
    {
        static std::mutex mutex;
        static std::map<std::string, std::shared_ptr<const SequenceTable>> tables;
        const std::lock_guard<std::mutex> lock(mutex);
        auto &table = tables[name];
        if (!table)
            table = std::make_shared<const SequenceTable>(name, IsMultiByte(rule));
        return table;
    }
};

// Reads bytes as a legacy code page does: each sequence that decodes to a character goes to
// onCharacter, each byte that is no part of one to onByte. A lead byte with its trail byte is
// tried first, as that is how the code page reads them.
template <typename OnCharacter, typename OnByte>
void ReadSequences(std::string_view bytes, const std::string &name, CharRule rule, OnCharacter onCharacter,
                   OnByte onByte)
{
    const std::shared_ptr<const SequenceTable> shared = SequenceTable::For(name, rule);
    const SequenceTable &table = *shared;
    std::optional<SequenceChecker> longer;  // made at the first sequence the table lacks
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80 && !table.pairs.empty() && i + 1 < bytes.size()) {
            const auto t = static_cast<unsigned char>(bytes[i + 1]);
            const Decoded &d = table.pairs[static_cast<std::size_t>((b - 0x80) * 256 + t)];
            if (d.length != 0) {
                onCharacter(d);
                i += 2;
                continue;
            }
        }
        if (table.single[b].length != 0) {
            onCharacter(table.single[b]);
            ++i;
            continue;
        }
        std::size_t taken = 0;
        if (b >= 0x80) {
            for (std::size_t len = 3; len <= 4 && i + len <= bytes.size() && taken == 0; ++len) {
                if (!longer)
                    longer.emplace(name);
                const Decoded d = longer->check(bytes.substr(i, len));
                if (d.length != 0) {
                    onCharacter(d);
                    taken = len;
                }
            }
        }
        if (taken == 0) {
            onByte(b);
            taken = 1;
        }
        i += taken;
    }
}

}  // namespace

std::string CanonicalCodeSetName(std::string_view name)
{
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_')
            continue;
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
    }
    return out;
}

CharRule RuleForCodeSet(std::string_view name)
{
    const std::string n = CanonicalCodeSetName(name);
    if (n == "UTF8")
        return CharRule::Utf8;
    // Each legacy page by its own lead bytes; the GBK rule for the other double-byte pages.
    static constexpr std::pair<std::string_view, CharRule> multiByte[] = {
        {"GB18030", CharRule::Gb18030},  {"SHIFTJIS", CharRule::ShiftJis},    {"SJIS", CharRule::ShiftJis},
        {"CP932", CharRule::ShiftJis},   {"MSKANJI", CharRule::ShiftJis},     {"WINDOWS31J", CharRule::ShiftJis},
        {"EUCJP", CharRule::EucJp},      {"GBK", CharRule::DoubleByte},       {"GB2312", CharRule::DoubleByte},
        {"CP936", CharRule::DoubleByte}, {"EUCCN", CharRule::DoubleByte},     {"BIG5", CharRule::DoubleByte},
        {"CP950", CharRule::DoubleByte}, {"EUCKR", CharRule::DoubleByte},     {"CP949", CharRule::DoubleByte},
        {"UHC", CharRule::DoubleByte},   {"EUCTW", CharRule::DoubleByte},     {"JOHAB", CharRule::DoubleByte},
        {"MS936", CharRule::DoubleByte}, {"WINDOWS936", CharRule::DoubleByte}};
    for (const auto &[prefix, rule] : multiByte) {
        if (n.rfind(prefix, 0) == 0)
            return rule;
    }
    return CharRule::SingleByte;
}

namespace {

// Whether a few MiB of address space are still to be had. iconv_open says EINVAL both for a name
// it does not know and for a converter module it could not load for want of memory.
bool AddressSpaceToSpare()
{
    constexpr std::size_t kProbe = 8u << 20;
    void *p = ::mmap(nullptr, kProbe, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    ::munmap(p, kProbe);
    return true;
}

}  // namespace

CodePage::CodePage(std::string name)
    : m_name(std::move(name)), m_rule(RuleForCodeSet(m_name)), m_isUtf8(m_rule == CharRule::Utf8)
{
    if (!m_isUtf8 && !Iconv("UTF-8", m_name).valid()) {
        // Out of memory, not a wrong name: the name is not to be blamed for a limit.
        if (!AddressSpaceToSpare())
            throw std::bad_alloc();
        throw Error("Unknown character set \"" + m_name + "\"");
    }
}

CodePage ByteCodePage(std::string name)
{
    CodePage page(std::move(name));
    const std::optional<std::string> a = page.Encode("a");
    if (!a || a->size() != 1)
        throw Error("\"" + page.Name() +
                    "\" has code units wider than a byte (files with a UTF-16 or UTF-32 byte-order mark are read by "
                    "their mark)");
    return page;
}

CodePage CodePage::FromLocale()
{
    const char *set = ::nl_langinfo(CODESET);
    const std::string n = set ? CanonicalCodeSetName(set) : std::string();
    // The C/POSIX locale counts as UTF-8.
    if (n.empty() || n == "ANSIX3.41968" || n == "ASCII" || n == "USASCII")
        return CodePage("UTF-8");
    return CodePage(set);
}

std::string CodePage::Decode(std::string_view bytes) const
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    if (m_isUtf8) {
        for (std::size_t i = 0; i < bytes.size();) {
            char32_t cp;
            const std::size_t len = Utf8Sequence(bytes, i, cp);
            if (len == 0 || IsEscape(cp)) {
                // Escape each byte, also of a real U+F7xx, so that Encode can tell them apart.
                const std::size_t n = len == 0 ? 1 : len;
                for (std::size_t k = 0; k < n; ++k)
                    AppendEscape(out, static_cast<unsigned char>(bytes[i + k]));
                i += n;
            } else {
                out.append(bytes.substr(i, len));
                i += len;
            }
        }
        return out;
    }
    if (IsUnicodeForm(m_name))
        return DecodeStream(bytes);
    // A byte that is no character that comes back as these bytes is kept as it is.
    ReadSequences(
        bytes, m_name, m_rule, [&out](const Decoded &d) { out.append(d.utf8, d.length); },
        [&out](unsigned char b) { AppendEscape(out, b); });
    return out;
}

std::size_t CodePage::InvalidBytes(std::string_view bytes) const
{
    if (m_isUtf8)
        return CountInvalidUtf8(bytes);
    std::size_t invalid = 0;
    if (IsUnicodeForm(m_name)) {
        const std::string text = DecodeStream(bytes);
        for (std::size_t i = 0; i < text.size();) {
            char32_t cp;
            const std::size_t len = Utf8Sequence(text, i, cp);
            invalid += len == 0 || IsEscape(cp);
            i += len == 0 ? 1 : len;
        }
        return invalid;
    }
    ReadSequences(
        bytes, m_name, m_rule, [](const Decoded &) {}, [&invalid](unsigned char) { ++invalid; });
    return invalid;
}

std::optional<std::string> CodePage::DecodeWhole(std::string_view bytes) const
{
    std::string out = Decode(bytes);
    for (std::size_t i = 0; i < out.size();) {
        char32_t cp;
        const std::size_t len = Utf8Sequence(out, i, cp);
        if (len == 0 || IsEscape(cp))
            return std::nullopt;
        i += len;
    }
    return out;
}

std::string CodePage::DecodeStream(std::string_view bytes) const
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    Iconv cd("UTF-8", m_name);
    if (!cd.valid())
        throw Error("Unknown character set \"" + m_name + "\"");
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    char chunk[1 << 14];
    while (inLeft > 0) {
        char *o = chunk;
        std::size_t oLeft = sizeof chunk;
        const std::size_t rc = ::iconv(cd.get(), &in, &inLeft, &o, &oLeft);
        const int err = errno;
        out.append(chunk, static_cast<std::size_t>(o - chunk));
        if (rc == static_cast<std::size_t>(-1) && err != E2BIG) {
            // EILSEQ or EINVAL (a sequence cut at the end): keep the byte, go on after it.
            AppendEscape(out, static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
            ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::optional<std::string> CodePage::Encode(std::string_view utf8) const
{
    std::string out;
    out.reserve(utf8.size());
    std::optional<Iconv> cd;
    std::string run;  // characters waiting for conversion
    auto flush = [&]() -> bool {
        if (run.empty())
            return true;
        if (!cd) {
            cd.emplace(m_name, "UTF-8");
            if (!cd->valid())
                return false;
        }
        char *in = run.data();
        std::size_t inLeft = run.size();
        char chunk[1 << 14];
        while (inLeft > 0) {
            char *o = chunk;
            std::size_t oLeft = sizeof chunk;
            const std::size_t rc = ::iconv(cd->get(), &in, &inLeft, &o, &oLeft);
            const int err = errno;
            out.append(chunk, static_cast<std::size_t>(o - chunk));
            if (rc == static_cast<std::size_t>(-1) && err != E2BIG)
                return false;
        }
        // Shift sequences (stateful code pages) end with the run.
        char *o = chunk;
        std::size_t oLeft = sizeof chunk;
        ::iconv(cd->get(), nullptr, nullptr, &o, &oLeft);
        out.append(chunk, static_cast<std::size_t>(o - chunk));
        run.clear();
        return true;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        const std::size_t len = Utf8Sequence(utf8, i, cp);
        if (len == 0)
            return std::nullopt;
        if (IsEscape(cp)) {
            if (!m_isUtf8 && !flush())
                return std::nullopt;
            out.push_back(static_cast<char>(cp - kEscapeBase));
        } else if (m_isUtf8) {
            out.append(utf8.substr(i, len));
        } else {
            run.append(utf8.substr(i, len));
        }
        i += len;
    }
    if (!m_isUtf8 && !flush())
        return std::nullopt;
    return out;
}

}  // namespace quandrel
