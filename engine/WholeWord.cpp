#include "engine/WholeWord.h"

namespace quandrel {

namespace {

// Letters (with letter numbers), decimal digits, marks and connectors, as ripgrep and perl
// read \w; a mark after a letter keeps the word going.
constexpr std::string_view kWordChar = "[\\p{L}\\p{Nl}\\p{Nd}\\p{M}\\p{Pc}]";

bool IsAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string Quote(std::string_view text, bool caseSensitive)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (!IsAsciiAlnum(b))
                out += '\\';  // a backslash before any other ASCII character makes it literal
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        // The literal search folds ASCII letters only: other letters keep their case.
        const std::string_view ch = text.substr(i, n);
        if (caseSensitive)
            out += ch;
        else
            out.append("(?-i:").append(ch).append(")");
        i += n;
    }
    return out;
}

}  // namespace

std::string WholeWordPattern(std::string_view find, bool regex, bool caseSensitive)
{
    // "\E" ends a "\Q" quote left open at the end of an expression (and means nothing otherwise).
    std::string body = regex ? std::string(find) + "\\E" : Quote(find, caseSensitive);
    std::string out = "(?<!";
    out.append(kWordChar).append(")(?:").append(body).append(")(?!").append(kWordChar).append(")");
    return out;
}

std::string LiteralReplacement(std::string_view replace)
{
    std::string out;
    for (const char c : replace) {
        if (c == '$' || c == '\\')
            out += c;
        out += c;
    }
    return out;
}

}  // namespace quandrel
