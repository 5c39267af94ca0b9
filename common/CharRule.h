// Which bytes may begin a character in the code page in use. The searches and the path rules
// only ever start a match or recognise a separator at the beginning of a character.
#pragma once

#include <cstddef>

namespace quandrel {

enum class CharRule {
    DoubleByte,  // GBK, Big5, CP949...: a byte >= 0x80 at a character start takes the next byte with it
    Utf8,        // any byte that is not a continuation byte (0x80-0xBF) begins a character
    SingleByte,  // every byte is a character
    ShiftJis,    // Shift_JIS / CP932: 81-9F and E0-FC lead two bytes; A1-DF are one-byte characters
    EucJp,       // EUC-JP: 8E leads two bytes, 8F three, A1-FE two
    Gb18030,     // GB18030: 81-FE lead two bytes, or four when the next byte is 30-39
};

// A legacy code page whose characters may take more than one byte.
constexpr bool IsMultiByte(CharRule rule)
{
    return rule == CharRule::DoubleByte || rule == CharRule::ShiftJis || rule == CharRule::EucJp ||
           rule == CharRule::Gb18030;
}

// The length of the character that begins at p under a legacy rule, where avail (at least 1)
// bytes are there. It may be more than avail: the character is then cut by the end.
// The longer forms count only when their later bytes are of their kind (EUC-JP 8F with two bytes
// >= 0x80, GB18030 lead, 30-39, 81-FE, 30-39); otherwise the lead takes one byte with it. So a
// byte for which EndsCharacter holds is never in the middle of a character, even in broken text.
constexpr std::size_t CharLength(const unsigned char *p, std::size_t avail, CharRule rule)
{
    const unsigned char b = p[0];
    auto at = [p, avail](std::size_t i) { return i < avail ? p[i] : 0; };
    std::size_t n = 1;
    switch (rule) {
    case CharRule::DoubleByte:
        n = b >= 0x80 ? 2 : 1;
        break;
    case CharRule::ShiftJis:
        n = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
        break;
    case CharRule::EucJp:
        if (b == 0x8F)
            n = at(1) >= 0x80 && at(2) >= 0x80 ? 3 : 2;
        else if (b == 0x8E || (b >= 0xA1 && b <= 0xFE))
            n = 2;
        break;
    case CharRule::Gb18030:
        if (b >= 0x81 && b <= 0xFE) {
            const bool four =
                at(1) >= 0x30 && at(1) <= 0x39 && at(2) >= 0x81 && at(2) <= 0xFE && at(3) >= 0x30 && at(3) <= 0x39;
            n = four ? 4 : 2;
        }
        break;
    case CharRule::Utf8:
    case CharRule::SingleByte:
        break;
    }
    return n;
}

// A byte that ends a character wherever it stands under a legacy rule, whether it is a character
// of its own or the last byte of a longer one: the position after it begins a character. Below
// 0x80 that holds for every legacy rule but GB18030's, whose four-byte characters hold digits.
constexpr bool EndsCharacter(unsigned char b, CharRule rule)
{
    return b < 0x80 && !(rule == CharRule::Gb18030 && b >= 0x30 && b <= 0x39);
}

}  // namespace quandrel
