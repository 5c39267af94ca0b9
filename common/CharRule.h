// Which bytes may begin a character in the code page in use. The searches and the path rules
// only ever start a match or recognise a separator at the beginning of a character.
#pragma once

namespace quandrel {

enum class CharRule {
    DoubleByte,  // GBK, Big5...: a byte >= 0x80 at a character start takes the next byte with it
    Utf8,        // any byte that is not a continuation byte (0x80-0xBF) begins a character
    SingleByte,  // every byte is a character
};

}  // namespace quandrel
