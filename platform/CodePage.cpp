#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>

#include "common/Error.h"

namespace quandrel {

namespace {

constexpr char32_t kEscapeBase = 0xF700;  // U+F700 + byte stands for a byte that does not decode

std::string Canonical(std::string_view name)
{
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_')
            continue;
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
    }
    return out;
}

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
    Iconv(const std::string &to, const std::string &from) : m_cd(::iconv_open(to.c_str(), from.c_str())) {}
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

}  // namespace

CharRule RuleForCodeSet(std::string_view name)
{
    const std::string n = Canonical(name);
    if (n == "UTF8")
        return CharRule::Utf8;
    static constexpr std::string_view doubleByte[] = {
        "GBK", "GB2312", "GB18030", "CP936", "EUCCN", "BIG5", "CP950", "SHIFTJIS", "SJIS", "CP932",
        "EUCJP", "EUCKR", "CP949", "UHC", "EUCTW", "JOHAB", "MS936", "WINDOWS936", "MSKANJI"};
    for (std::string_view d : doubleByte) {
        if (n.rfind(d, 0) == 0)
            return CharRule::DoubleByte;
    }
    return CharRule::SingleByte;
}

CodePage::CodePage(std::string name)
    : m_name(std::move(name)), m_rule(RuleForCodeSet(m_name)), m_isUtf8(m_rule == CharRule::Utf8)
{
    if (!m_isUtf8 && !Iconv("UTF-8", m_name).valid())
        throw Error("Unknown character set \"" + m_name + "\"");
}

CodePage CodePage::FromLocale()
{
    const char *set = ::nl_langinfo(CODESET);
    const std::string n = set ? Canonical(set) : std::string();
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
