// The code page of texts and files: the character set of the user's locale (or one named by the
// user), the character rule it implies, and conversion between UI text (UTF-8) and its bytes
// through iconv. No Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/CharRule.h"

namespace quandrel {

class CodePage final {
public:
    // Throws quandrel::Error when iconv does not know the name.
    explicit CodePage(std::string name);

    // The character set of the user's locale (setlocale(LC_ALL, "") must have run);
    // the C/POSIX locale counts as UTF-8.
    static CodePage FromLocale();

    const std::string &Name() const { return m_name; }
    CharRule Rule() const { return m_rule; }

    // Bytes -> UTF-8. A byte sequence becomes its character only when that character encodes
    // back to the same bytes and is not in U+F700..U+F7FF; every other byte becomes U+F700 + byte
    // (private use), so that Encode gives exactly the same bytes back. Thread-safe.
    std::string Decode(std::string_view bytes) const;

    // Bytes -> UTF-8 when every byte is part of a character of this code page (and none is a
    // U+F7xx, which Decode keeps for bytes); nullopt otherwise. For a text typed by the user,
    // whose stray byte would otherwise be written into files as it is.
    std::optional<std::string> DecodeWhole(std::string_view bytes) const;

    // The bytes that are no part of a character of this code page: those Decode keeps as bytes
    // (a real U+F7xx character aside). Bytes cut after a byte below 0x80 that is not a digit may
    // be counted piece by piece: no character spans such a cut.
    std::size_t InvalidBytes(std::string_view bytes) const;

    // UTF-8 -> bytes; U+F700..U+F7FF become the single bytes they stand for. nullopt when a
    // character cannot be written in this code page.
    std::optional<std::string> Encode(std::string_view utf8) const;

private:
    // UTF-16, UTF-32 and the like, read by iconv as one stream.
    std::string DecodeStream(std::string_view bytes) const;

    std::string m_name;
    CharRule m_rule;
    bool m_isUtf8;
};

// A page whose characters are runs of bytes, as files read as bytes need: throws quandrel::Error
// for an unknown name and for one whose code units are wider than a byte (UTF-16, UTF-32...).
CodePage ByteCodePage(std::string name);

// A code-set or locale name compared without regard to case, "-" and "_" ("utf-8" -> "UTF8").
std::string CanonicalCodeSetName(std::string_view name);

// The rule a character set uses: UTF-8, double-byte (GBK, GB2312, GB18030, Big5, Shift_JIS,
// EUC-*...), otherwise single-byte.
CharRule RuleForCodeSet(std::string_view name);

}  // namespace quandrel
