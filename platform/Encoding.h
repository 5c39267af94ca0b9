// Each file in its own encoding. A file that starts with a UTF-8 byte-order mark, or is valid
// UTF-8, is UTF-8; any other file is in the legacy code page (GBK, Big5...), a setting with a
// default taken from the locale, unless it is no more valid there: a file valid in neither is
// read in the one that leaves fewer bytes undecoded, the legacy page on a tie. Files that start with a UTF-16 or UTF-32 byte-order mark are told
// apart so that they are never searched as bytes of another encoding. Names (files, folders) are
// shown by the same rule. The decision is made from bytes a caller already holds. No Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

namespace quandrel {

enum class FileEncoding { Utf8, Legacy, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

// Bytes per code unit: 1 for UTF-8 and the legacy code page, 2 for UTF-16, 4 for UTF-32.
int CodeUnitBytes(FileEncoding encoding);
// UTF-16 or UTF-32: a CR or LF byte there need not be a line break, so such a file is never
// searched or split as bytes.
inline bool IsWide(FileEncoding encoding) { return CodeUnitBytes(encoding) > 1; }
// The byte order of a wide encoding.
inline bool IsBigEndian(FileEncoding encoding)
{
    return encoding == FileEncoding::Utf16Be || encoding == FileEncoding::Utf32Be;
}

// Well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF). Runs of ASCII are passed
// over sixteen bytes at a time.
bool IsValidUtf8(std::string_view bytes);

// Bytes that are no part of a well-formed UTF-8 sequence.
std::size_t CountInvalidUtf8(std::string_view bytes);
// Appends bytes to out for display: well-formed UTF-8 as it is, each byte that is no part of a
// sequence as U+FFFD.
void AppendShownUtf8(std::string_view bytes, std::string &out);

// Starts with EF BB BF.
bool HasUtf8Bom(std::string_view bytes);

// The encoding a byte-order mark at the start names (UTF-32LE, UTF-32BE, UTF-16LE, UTF-16BE or
// UTF-8), if any. FF FE 00 00 is UTF-32LE, as every other reader of marks takes it: a UTF-16LE
// text would have to begin with a NUL character.
std::optional<FileEncoding> MarkedEncoding(std::string_view bytes);

// A UTF-16 or UTF-32 file's bytes, its byte-order mark first, as UTF-8 text without the mark.
// nullopt when a code unit is no character (a lone surrogate, a cut unit...) or a character is
// one that texts keep for a raw byte (U+F700..U+F7FF): such a file would not come back byte for
// byte, so it is not rewritten through its text.
std::optional<std::string> DecodeMarked(std::string_view bytes, FileEncoding encoding);
// UTF-8 text back as such a file's bytes, the mark first. nullopt when the text holds a byte that
// is no UTF-8 character (a byte of another encoding, which the file cannot hold).
std::optional<std::string> EncodeMarked(std::string_view utf8, FileEncoding encoding);

// The encoding a file is read in, and whether some of its bytes are no character of it (they
// are kept as they are by every rewrite).
struct EncodingDecision {
    FileEncoding encoding = FileEncoding::Utf8;
    bool invalidBytes = false;
};

// The choice for a file without a byte-order mark, from the bytes each reading leaves undecoded:
// valid UTF-8 is UTF-8; otherwise the reading with fewer, a tie going to the legacy page.
EncodingDecision ChooseEncoding(std::size_t utf8Invalid, std::size_t legacyInvalid);

// The same decision from bytes given piece by piece, cut anywhere: for a file read in pieces.
// Both readings are counted over every byte, so a caller that can do without the decision (a
// file with no row) need not feed it.
class EncodingTally final {
public:
    explicit EncodingTally(const CodePage &legacy) : m_legacy(legacy) { }
    void Feed(std::string_view bytes);
    // After the last piece (utf8Mark: the file starts with a UTF-8 byte-order mark).
    EncodingDecision Result(bool utf8Mark);

private:
    void Count(std::string_view bytes);

    const CodePage &m_legacy;
    std::string m_held;  // the bytes after the last cut that every reading would make
    std::size_t m_utf8Invalid = 0, m_legacyInvalid = 0;
};

// The legacy code page for a locale: its own code set when that is a legacy double-byte one,
// otherwise by its language: zh_TW and zh_HK give BIG5, ja CP932, ko CP949, anything else GBK.
// localeName is what setlocale reports, e.g. "zh_TW.UTF-8".
std::string DefaultLegacyCodePage(std::string_view codeSet, std::string_view localeName);
// The same for the process's locale (setlocale(LC_ALL, "") must have run).
std::string DefaultLegacyCodePage();

// The settings-file key of the legacy code page.
inline constexpr const char *kOptionsSection = "Options";
inline constexpr const char *kLegacyCodePageKey = "LegacyCodePage";
// The settings-file key of the "keep line breaks" choice ("1" or "0"), in the same section.
inline constexpr const char *kKeepLineEndsKey = "KeepLineEnds";
// The choice as the settings file holds it: kept unless the key says "0". Rewriting every line
// break would turn an LF file (a shell script) into one its tools no longer read, so keeping them
// is what a fresh settings file gives.
bool KeepLineEndsFromSettings(const std::string &settingsPath);

// How the encodings of a run's files are decided, and the code pages that read them.
class Encodings final {
public:
    // Every file by its own bytes: UTF-8, or else the legacy code page (default: GBK).
    Encodings();
    explicit Encodings(CodePage legacy);
    // Every file in one code page, whatever its bytes (quandrel-cli --encoding NAME).
    static Encodings Forced(CodePage page);

    bool PerFile() const { return m_perFile; }
    const CodePage &Legacy() const { return m_legacy; }

    // The encoding a file's bytes are read in, and whether some of them are no character of it.
    // Forced: always Legacy (the forced page), never marked.
    EncodingDecision Examine(std::string_view bytes) const;
    FileEncoding Decide(std::string_view bytes) const;
    // The code page that reads a file of the encoding (wide files are never read through it).
    const CodePage &PageFor(FileEncoding encoding) const;
    // "UTF-8", the legacy page's name, "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE".
    std::string Name(FileEncoding encoding) const;
    // With " (含无效字节)" after it for a file with bytes that are no character of it.
    std::string Name(FileEncoding encoding, bool invalidBytes) const;

    // A file or folder name (or a text made with one) for display, UTF-8: valid UTF-8 as it is,
    // anything else in the legacy code page. Bytes that do not decode stay recoverable
    // (CodePage::Decode).
    std::string DecodeName(std::string_view bytes) const;

private:
    Encodings(CodePage legacy, bool perFile);

    CodePage m_utf8;
    CodePage m_legacy;
    bool m_perFile = true;
};

// The legacy code page named in the settings, or the default when the name is empty or unknown
// to iconv (rejected then holds the unknown name, for the one warning).
struct LegacyChoice {
    CodePage page;
    std::string rejected;
};
LegacyChoice ChooseLegacyCodePage(std::string_view settingName, const std::string &defaultName);
// The choice from the settings file ([Options] LegacyCodePage), the locale's default without it.
LegacyChoice LegacyCodePageFromSettings(const std::string &settingsPath);

}  // namespace quandrel
