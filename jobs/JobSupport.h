// What the three workers share: the result row built from a path, the find and replace texts in
// each encoding of the run, the search of one file in its own encoding, and the completion guard.
// Internal to jobs/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/CharRule.h"
#include "engine/LineList.h"
#include "engine/MatchedLines.h"
#include "engine/Matcher.h"
#include "jobs/JobEvents.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"
#include "platform/Place.h"
#include "platform/TreeClaim.h"

namespace quandrel {
class RegexMatcher;
}

namespace quandrel::detail {

// The row for a file: the true path, and the name, extension and folder it shows, as on disk.
// Remarks are UTF-8, or an error text that holds the file's name as it is.
ResultRow MakeResultRow(const fs::Place &path, bool success, std::string remark, std::string encoding = {});

// The find and replace texts as bytes of one encoding of the run.
struct EncodedTexts {
    std::string name;  // the encoding, shown with each row
    CharRule rule = CharRule::Utf8;
    std::optional<std::string> find;     // nullopt: the encoding cannot write it, so no file in it holds it
    std::optional<std::string> replace;  // nullopt: a file in it that holds find cannot be rewritten
    // What matches and replaces in a file of the encoding; null when find is nullopt or empty.
    // For a regular expression, find and replace stay as typed: the matcher decodes the file.
    std::shared_ptr<const Matcher> matcher;
};

// Both encodings of a run, converted once when the job starts.
class RunTexts final {
public:
    // regex: find is this regular expression (and replace its replacement); none: literal texts.
    RunTexts(const Encodings &encodings, const std::string &find, const std::string &replace = {},
             bool caseSensitive = false, std::shared_ptr<const RegexMatcher> regex = nullptr);
    const Encodings &encodings() const { return m_encodings; }
    const std::string &Find() const { return m_find; }  // as typed (UTF-8)
    const RegexMatcher *Regex() const { return m_regex.get(); }
    // The texts for a file of the encoding; null for UTF-16 and UTF-32 files, which are passed over.
    const EncodedTexts *For(FileEncoding encoding) const;
    // Files are decided per file and the find text is the same bytes in both encodings,
    // beginning with an ASCII byte: every match under the legacy rule is then one under the
    // UTF-8 rule too, so a text without the latter holds it in neither encoding.
    bool LegacyWithinUtf8() const { return m_legacyWithinUtf8; }
    // Every ASCII character is its own byte in every encoding a file may be read in: then bytes
    // without the expression's ASCII literal hold no match. Not so in EBCDIC or UTF-7.
    bool AsciiIsBytes() const { return m_asciiIsBytes; }

private:
    Encodings m_encodings;
    std::string m_find;
    EncodedTexts m_utf8, m_legacy;
    bool m_legacyWithinUtf8 = false;
    bool m_asciiIsBytes = true;
    std::shared_ptr<const RegexMatcher> m_regex;
};

// What a worker keeps from file to file.
struct WorkerMemory {
    LineList lines;
    std::vector<char> chunk;  // the piece buffer of big files
    fs::FolderCache folders;  // the folder of the last file
};

// The regular expression over files of one encoding. UTF-8 bytes are matched as they are (a
// byte-order mark passed over). Legacy bytes are decoded to UTF-8, each byte that is no
// character kept as two bytes that are no UTF-8 and so match nothing, matched, and encoded back;
// a replacement the code page cannot hold throws the row's error. Matches therefore begin and
// end only between characters.
class EncodedRegexMatcher final : public Matcher {
public:
    // legacy: the code page of the files; null for UTF-8. name: the encoding as rows name it.
    EncodedRegexMatcher(std::shared_ptr<const RegexMatcher> regex, const CodePage *legacy, std::string name);
    bool Found(std::string_view bytes) const override;
    std::string ReplaceAll(std::string_view bytes) const override;
    int Count(std::string_view bytes) const override;
    // The subject is UTF-8: the bytes after a byte-order mark, or a legacy file decoded.
    std::string_view Subject(std::string_view bytes, std::string &buffer) const override;
    void ForEach(std::string_view subject, const Visit &each) const override;

private:
    std::string Decoded(std::string_view bytes) const;

    std::shared_ptr<const RegexMatcher> m_regex;
    std::optional<CodePage> m_legacy;
    std::string m_name;
    bool m_asciiIsBytes = true;  // of the legacy page: its bytes may be checked for an ASCII literal
};

// Every ASCII character is its own byte in page, both ways (not in EBCDIC or UTF-7).
bool KeepsAsciiBytes(const CodePage &page);

// Searches a file the way a job does, in the file's own encoding: read its bytes, decide the
// encoding from them, and search the find text's bytes in that encoding from the first byte of
// the line list's text. For a find text without CR, LF or NUL bytes it searches the file's bytes
// before its first NUL instead, which gives the same answer without building the text: such a
// match lies inside one line, and a line begins a character in the raw bytes just as in the text.
// A big file is then searched in pieces, in both encodings it may be in while its encoding is
// decided, unless needText and it holds the text. Otherwise the file's bytes (or, on the slow
// road, its text) are left in data, so that a caller that goes on to rewrite the file need not
// read it again. An empty find text reads and decides only. Throws what LoadTextFile throws.
// With a regular expression the file is read whole and its encoding's matcher decides, after
// a check that the bytes hold the expression's literal, when it has one.
struct SearchResult {
    int found = 0;        // > 0 when the text holds the find text
    bool hadNul = false;  // the file holds a NUL byte
    bool isText = false;  // data is the line list's text, not the file's bytes
    // data is the UTF-8 text of a UTF-16 or UTF-32 file (encoding), without its mark: the file is
    // searched and rewritten through it, and its new text goes back into that encoding.
    bool transcoded = false;
    FileEncoding encoding = FileEncoding::Utf8;
    bool invalidBytes = false;            // some bytes are no character of the encoding (kept as they are)
    const EncodedTexts *texts = nullptr;  // null: a UTF-16 or UTF-32 file that is no such text
    fs::FileStamp stamp;                  // the file as it was opened, before it was read
};
struct PieceSizes {
    std::uint64_t above = 8u << 20;  // files larger than this are searched in pieces
    // Bytes read at a time: small enough that the checks over a piece find it in the core's cache.
    std::size_t piece = 256u << 10;
};
// Where a match may lie in a file with NUL bytes: before the first (the line list, and so a
// Replace, ends there) or anywhere (Find lists such a file as binary).
enum class NulRule { StopAtNul, SearchAll };
SearchResult SearchFile(const fs::Place &path, const RunTexts &texts, bool caseSensitive, bool needText,
                        WorkerMemory &memory, std::string &data, const PieceSizes &pieces = PieceSizes(),
                        NulRule nulRule = NulRule::StopAtNul);

// The lines of a searched file that hold matches (data and search as SearchFile left them, the
// whole file read), shown in UTF-8: a byte that is no character shows as U+FFFD, and a UTF-8
// file's byte-order mark not at all.
FoundLines LinesOf(const SearchResult &search, std::string_view data, const RunTexts &texts);

// The remark of a file that is passed over because it has a UTF-16 or UTF-32 byte-order mark but
// is no text of that encoding; it names the encoding.
std::string WideRemark(const std::string &encodingName);

// Gives the job's claim on its tree up when the job's scope ends; declared after the completion
// guard, so that the tree is free again by the time the job says it has completed.
class ClaimGuard final {
public:
    explicit ClaimGuard(const std::shared_ptr<fs::TreeClaim> &claim) : m_claim(claim) { }
    ~ClaimGuard()
    {
        if (m_claim)
            m_claim->Release();
    }
    ClaimGuard(const ClaimGuard &) = delete;
    ClaimGuard &operator=(const ClaimGuard &) = delete;

private:
    const std::shared_ptr<fs::TreeClaim> &m_claim;
};

// Posts completed() when the job's scope ends, whether the walk returned or threw; declared
// before the job's line list so that the list is released first.
class CompletionGuard final {
public:
    explicit CompletionGuard(JobEvents &events) : m_events(events) { }
    ~CompletionGuard();
    CompletionGuard(const CompletionGuard &) = delete;
    CompletionGuard &operator=(const CompletionGuard &) = delete;

private:
    JobEvents &m_events;
};

// Runs body and swallows whatever escapes it: an error outside the per-file protection ends the
// walk without a message, and an exception must never leave a std::thread.
template <typename Body>
void EndWalkOnError(Body &&body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

}  // namespace quandrel::detail
