#include "jobs/JobSupport.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/Error.h"
#include "common/Fun.h"
#include "engine/FReplace.h"
#include "engine/RegexMatcher.h"
#include "platform/FileSystem.h"
#include "platform/PieceReader.h"

namespace quandrel::detail {

ResultRow MakeResultRow(const fs::Place &place, bool success, std::string remark, std::string encoding)
{
    const std::string &path = place.Path();
    const PathParts parts = SplitPath(path, fs::kPathStyle, CharRule::SingleByte);
    ResultRow row;
    row.truePath = path;
    row.success = success;
    // Shown as the file system names them: on a case-sensitive file system a lower-cased name
    // is another file's name. Matching the format keeps its own ASCII-case rule (JobPlan).
    row.fileName = std::string(parts.name);
    row.extension = std::string(parts.ext);
    row.folder = std::string(parts.folder);
    row.lastWrite = fs::LastWriteTime(place);
    row.remark = std::move(remark);
    row.encoding = std::move(encoding);
    return row;
}

RunTexts::RunTexts(const Encodings &encodings, const std::string &find, const std::string &replace, bool caseSensitive,
                   std::shared_ptr<const RegexMatcher> regex)
    : m_encodings(encodings), m_find(find), m_regex(std::move(regex))
{
    const auto make = [&](FileEncoding e) {
        const CodePage &page = encodings.PageFor(e);
        if (m_regex) {
            const CodePage *legacy = page.Rule() == CharRule::Utf8 ? nullptr : &page;
            return EncodedTexts{encodings.Name(e), page.Rule(), find, replace,
                                std::make_shared<EncodedRegexMatcher>(m_regex, legacy, encodings.Name(e))};
        }
        EncodedTexts texts{encodings.Name(e), page.Rule(), page.Encode(find), page.Encode(replace), nullptr};
        if (texts.find && !texts.find->empty())
            texts.matcher = std::make_shared<LiteralMatcher>(*texts.find, texts.replace.value_or(std::string()),
                                                             caseSensitive, texts.rule);
        return texts;
    };
    m_utf8 = make(FileEncoding::Utf8);
    m_legacy = make(FileEncoding::Legacy);
    m_asciiIsBytes = KeepsAsciiBytes(encodings.PageFor(FileEncoding::Legacy));
    m_legacyWithinUtf8 = !m_regex && encodings.PerFile() && m_utf8.find && m_legacy.find &&
                         *m_utf8.find == *m_legacy.find && !m_utf8.find->empty() &&
                         static_cast<unsigned char>((*m_utf8.find)[0]) < 0x80;
}

const EncodedTexts *RunTexts::For(FileEncoding encoding) const
{
    switch (encoding) {
    case FileEncoding::Utf8:
        return &m_utf8;
    case FileEncoding::Legacy:
        return &m_legacy;
    default:
        return nullptr;
    }
}

std::string WideRemark(const std::string &encodingName) { return "文件含有无效的" + encodingName + "字符,未处理."; }

namespace {

// A byte that Decode keeps as U+F700 + byte becomes F8..FB and a continuation byte: bytes that
// are no UTF-8, so no pattern matches them, and that no character of the replacement holds.
std::string EscapeKeptBytes(std::string utf8)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x9C &&
            static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            const unsigned byte = ((static_cast<unsigned char>(utf8[i + 1]) & 0x03u) << 6) |
                                  (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            utf8[out++] = static_cast<char>(0xF8 | (byte >> 6));
            utf8[out++] = static_cast<char>(0x80 | (byte & 0x3F));
            i += 3;
        } else {
            utf8[out++] = utf8[i++];
        }
    }
    utf8.resize(out);
    return utf8;
}

// Back to U+F700 + byte, which Encode writes as the byte itself.
std::string UnescapeKeptBytes(std::string_view text)
{
    std::string utf8;
    utf8.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xF8 && b <= 0xFB && i + 1 < text.size()) {
            const unsigned byte = ((b & 0x03u) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            const unsigned cp = 0xF700 + byte;
            utf8 += static_cast<char>(0xE0 | (cp >> 12));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            ++i;
        } else {
            utf8 += static_cast<char>(b);
        }
    }
    return utf8;
}

}  // namespace

EncodedRegexMatcher::EncodedRegexMatcher(std::shared_ptr<const RegexMatcher> regex, const CodePage *legacy,
                                         std::string name)
    : m_regex(std::move(regex)), m_name(std::move(name))
{
    if (legacy) {
        m_legacy.emplace(*legacy);
        m_asciiIsBytes = KeepsAsciiBytes(*legacy);
    }
}

bool KeepsAsciiBytes(const CodePage &page)
{
    std::string ascii = "\t\n\r";
    for (char c = 0x20; c < 0x7f; ++c)
        ascii += c;
    return page.Decode(ascii) == ascii && page.Encode(ascii) == ascii;
}

std::string EncodedRegexMatcher::Decoded(std::string_view bytes) const
{
    return EscapeKeptBytes(m_legacy->Decode(bytes));
}

bool EncodedRegexMatcher::Found(std::string_view bytes) const
{
    if (!m_legacy)
        return m_regex->Found(HasUtf8Bom(bytes) ? bytes.substr(3) : bytes);
    // Bytes without the expression's ASCII literal hold no match, and need no decoding.
    if (m_asciiIsBytes && !m_regex->MayMatch(bytes, true))
        return false;
    return m_regex->Found(Decoded(bytes));
}

int EncodedRegexMatcher::Count(std::string_view bytes) const
{
    if (!m_legacy)
        return m_regex->Count(HasUtf8Bom(bytes) ? bytes.substr(3) : bytes);
    if (m_asciiIsBytes && !m_regex->MayMatch(bytes, true))
        return 0;
    return m_regex->Count(Decoded(bytes));
}

std::string_view EncodedRegexMatcher::Subject(std::string_view bytes, std::string &buffer) const
{
    if (!m_legacy)
        return HasUtf8Bom(bytes) ? bytes.substr(3) : bytes;
    buffer = Decoded(bytes);
    return buffer;
}

void EncodedRegexMatcher::ForEach(std::string_view subject, const Visit &each) const
{
    m_regex->ForEach(subject, each);
}

std::string EncodedRegexMatcher::ReplaceAll(std::string_view bytes) const
{
    if (!m_legacy) {
        const std::size_t mark = HasUtf8Bom(bytes) ? 3 : 0;
        return std::string(bytes.substr(0, mark)) + m_regex->ReplaceAll(bytes.substr(mark));
    }
    std::optional<std::string> encoded = m_legacy->Encode(UnescapeKeptBytes(m_regex->ReplaceAll(Decoded(bytes))));
    if (!encoded)
        throw Error("替换的内容无法用" + m_name + "编码写入,文件未修改.");
    return std::move(*encoded);
}

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// UTF-8 with each byte Decode keeps as U+F700 + byte shown as U+FFFD, appended to out.
void AppendWithoutKeptBytes(std::string_view utf8, std::string &out)
{
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (static_cast<unsigned char>(utf8[i]) == 0xEF && i + 2 < utf8.size() &&
            (static_cast<unsigned char>(utf8[i + 1]) & 0xFC) == 0x9C) {
            out += kReplacementCharacter;
            i += 2;
        } else {
            out += utf8[i];
        }
    }
}

}  // namespace

FoundLines LinesOf(const SearchResult &search, std::string_view data, const RunTexts &texts)
{
    if (!search.texts || !search.texts->matcher)
        return {};
    const Matcher *matcher = search.texts->matcher.get();
    const bool legacy = search.encoding == FileEncoding::Legacy;
    if (!legacy && HasUtf8Bom(data))
        data.remove_prefix(3);
    std::string buffer;  // filled only when the matcher reads the bytes decoded
    std::string_view subject = matcher->Subject(data, buffer);
    const CodePage &page = texts.encodings().PageFor(FileEncoding::Legacy);
    if (legacy && buffer.empty() && !texts.AsciiIsBytes() && texts.For(FileEncoding::Utf8)->matcher) {
        // Lines end at the line breaks of the decoded text (EBCDIC has its own bytes for them):
        // the text itself is searched, with the UTF-8 reading of the find text.
        buffer = EscapeKeptBytes(page.Decode(data));
        subject = buffer;
        matcher = texts.For(FileEncoding::Utf8)->matcher.get();
    }
    const bool decoded = !buffer.empty();
    ShowText show;
    if (decoded)  // a legacy file as the expression reads it: UTF-8, its stray bytes escaped
        show = [](std::string_view s, std::string &out) { AppendWithoutKeptBytes(UnescapeKeptBytes(s), out); };
    else if (legacy)
        show = [&page](std::string_view s, std::string &out) { AppendWithoutKeptBytes(page.Decode(s), out); };
    else if (search.invalidBytes)
        show = AppendShownUtf8;
    else  // valid UTF-8 throughout, as the encoding's decision found
        show = [](std::string_view s, std::string &out) { out.append(s); };
    return MatchedLines(subject, *matcher, show);
}

namespace {

bool HasLineBreakOrNul(const std::string &find)
{
    return find.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

int Pos(const char *text, std::size_t len, const std::string &find, bool caseSensitive, CharRule rule)
{
    const int n = static_cast<int>(len), p = static_cast<int>(find.size());
    return caseSensitive ? PosCaseSensitive(text, find.data(), n, p, 1, rule)
                         : PosIgnoreCase(text, find.data(), n, p, 1, rule);
}

// The decision for a file that is not valid UTF-8, in a second pass over it: the undecoded bytes
// of both readings are counted only for a file that gets a row, as that costs a pass at the
// speed of decoding, not of searching.
EncodingDecision TallyAgain(fs::FileReader &reader, const CodePage &legacy, std::size_t kPiece,
                            std::vector<char> &buffer, bool utf8Mark)
{
    reader.Rewind();
    EncodingTally tally(legacy);
    PieceReader pieces(reader, buffer, kPiece);
    while (pieces.Next()) {
        tally.Feed(pieces.Piece());
        pieces.Take(pieces.Piece().size());
    }
    return tally.Result(utf8Mark);
}

// The encoding of a file searched in pieces. Valid UTF-8 is known from the search's own pass;
// any other file is counted again, but only when it gets a row.
EncodingDecision PiecesEncoding(fs::FileReader &reader, const PieceReader &pieces, const Encodings &encodings, bool row,
                                std::size_t kPiece, std::vector<char> &buffer, bool utf8Mark)
{
    if (!encodings.PerFile())
        return {FileEncoding::Legacy, false};
    if (pieces.Utf8().validAtEnd())
        return {FileEncoding::Utf8, false};
    if (row)
        return TallyAgain(reader, encodings.Legacy(), kPiece, buffer, utf8Mark);
    return {utf8Mark ? FileEncoding::Utf8 : FileEncoding::Legacy, false};  // no row shows it
}

// The search of a big file in pieces, for each encoding it may turn out to be in, deciding the
// encoding on the way. A piece ends just after a byte below 0x80 that is not a digit: the next
// piece then begins a character under every rule (GB18030's four-byte characters hold digits),
// no UTF-8 sequence is cut, and the legacy rules' look back (to the last such byte before a
// candidate) never needs an earlier piece. The last
// find-length bytes of a piece are searched again with the next, so a match across the cut is
// found. False when no such cut exists (a piece without a byte below 0x80): the caller reads
// the file whole instead.
bool SearchInPieces(fs::FileReader &reader, const RunTexts &texts, bool caseSensitive, std::size_t kPiece,
                    NulRule nulRule, std::vector<char> &buffer, SearchResult &result)
{
    const Encodings &encodings = texts.encodings();
    const EncodedTexts *variants[2] = {texts.For(FileEncoding::Utf8), texts.For(FileEncoding::Legacy)};
    int found[2] = {0, 0};
    bool searching[2];
    std::size_t longest = 1;
    for (int v = 0; v < 2; ++v) {
        const EncodedTexts *t = variants[v];
        // Forced: every file is in the one page, so only its texts count.
        searching[v] = t && t->find && !t->find->empty() && (encodings.PerFile() || v == 1);
        if (searching[v])
            longest = std::max(longest, t->find->size());
    }
    // A piece without a match under the UTF-8 rule then needs no search under the legacy one.
    const bool legacyWithinUtf8 = texts.LegacyWithinUtf8();
    PieceReader pieces(reader, buffer, kPiece);
    bool bom = false;
    for (bool first = true; pieces.Next(); first = false) {
        if (first) {
            const std::optional<FileEncoding> marked = pieces.Mark();
            if (marked && IsWide(*marked)) {
                result.encoding = *marked;
                result.texts = nullptr;
                return true;  // never searched as bytes of another encoding
            }
            bom = marked == FileEncoding::Utf8;
            pieces.CheckUtf8(encodings.PerFile());
        }
        const std::string_view piece = pieces.Piece();
        const char *b = piece.data();
        const std::size_t len = piece.size();
        std::size_t cut = len;
        if (!pieces.Last()) {
            cut = len >= longest ? len - longest + 1 : 0;
            while (cut > 0 && !EndsCharacter(static_cast<unsigned char>(b[cut - 1]), CharRule::Gb18030))
                --cut;
            if (cut == 0 || len - cut > kPiece)
                return false;  // hardly a text: read it whole
        }
        if (!pieces.SawNul() || nulRule == NulRule::SearchAll) {
            // A match must end before the first NUL, as the line list ends there, unless the
            // whole file is searched.
            std::size_t limit = len;
            if (nulRule == NulRule::StopAtNul) {
                if (const void *z = std::memchr(b, 0, len))
                    limit = static_cast<std::size_t>(static_cast<const char *>(z) - b);
            }
            bool utf8Here = false;
            for (int v = 0; v < 2; ++v) {
                if (!searching[v] || found[v] > 0 || (v == 1 && legacyWithinUtf8 && !utf8Here && found[0] == 0))
                    continue;
                const int pos = Pos(b, limit, *variants[v]->find, caseSensitive, variants[v]->rule);
                const bool here = pos > 0 && static_cast<std::size_t>(pos) <= cut;
                if (v == 0)
                    utf8Here = here;
                if (here)
                    found[v] = 1;  // only whether: a job never uses the position itself
            }
        }
        pieces.Take(cut);
    }
    result.hadNul = pieces.SawNul();
    const bool row = found[0] > 0 || found[1] > 0 || texts.Find().empty();
    const EncodingDecision decision = PiecesEncoding(reader, pieces, encodings, row, kPiece, buffer, bom);
    result.encoding = decision.encoding;
    result.invalidBytes = decision.invalidBytes;
    result.texts = texts.For(result.encoding);
    result.found = found[result.encoding == FileEncoding::Utf8 ? 0 : 1];
    return true;
}

// The rest of an opened file, read into data (as LoadTextFile reads it: whole, or out of memory).
void ReadWhole(fs::FileReader &reader, std::string &data)
{
    if (reader.Size() > INT_MAX)
        throw OutOfMemory();  // what LoadTextFile gives
    const std::size_t size = static_cast<std::size_t>(reader.Size());
    data.resize(size + 1);  // one byte more shows that the file did not grow
    data.resize(reader.Read(data.data(), size + 1));
}

// How much of data may hold a match: all of it, or up to its first NUL under StopAtNul; a NUL
// sets result.hadNul.
std::size_t SearchableLength(const std::string &data, NulRule nulRule, SearchResult &result)
{
    const void *nul = std::memchr(data.data(), 0, data.size());
    if (!nul)
        return data.size();
    result.hadNul = true;
    return nulRule == NulRule::StopAtNul ? static_cast<std::size_t>(static_cast<const char *>(nul) - data.data())
                                         : data.size();
}

// A UTF-16 or UTF-32 file's bytes in data become its UTF-8 text, searched with the UTF-8 texts;
// len becomes how much of it may hold a match. False, data as it was, when it is no such text.
bool TranscodeWide(std::string &data, const RunTexts &texts, NulRule nulRule, SearchResult &result, std::size_t &len)
{
    std::optional<std::string> text = DecodeMarked(data, result.encoding);
    if (!text)
        return false;
    data = std::move(*text);
    result.transcoded = true;
    result.texts = texts.For(FileEncoding::Utf8);
    result.hadNul = false;  // a NUL there was a byte of a wider character
    len = SearchableLength(data, nulRule, result);
    return true;
}

// The search with a regular expression: the file read whole, then its encoding's matcher.
SearchResult SearchWithRegex(const fs::Place &path, const RunTexts &texts, std::string &data, NulRule nulRule)
{
    SearchResult result;
    {
        fs::FileReader reader(path, fs::LinkPolicy::Refuse);
        result.stamp = reader.Stamp();
        ReadWhole(reader, data);
    }
    std::size_t len = SearchableLength(data, nulRule, result);
    const std::string_view bytes(data.data(), len);
    // Bytes without the expression's ASCII literal hold no match in any encoding but a wide one,
    // whose files are always listed: no decision is needed.
    const std::optional<FileEncoding> marked = MarkedEncoding(data);
    if (!(marked && IsWide(*marked)) && texts.AsciiIsBytes() && !texts.Regex()->MayMatch(bytes, true)) {
        result.texts = texts.For(FileEncoding::Utf8);
        return result;
    }
    const EncodingDecision decision = texts.encodings().Examine(data);
    result.encoding = decision.encoding;
    result.invalidBytes = decision.invalidBytes;
    result.texts = texts.For(result.encoding);
    if (IsWide(result.encoding) && !TranscodeWide(data, texts, nulRule, result, len))
        return result;
    if (result.texts && !texts.Find().empty())
        result.found = result.texts->matcher->Found(std::string_view(data.data(), len)) ? 1 : 0;
    return result;
}

}  // namespace

SearchResult SearchFile(const fs::Place &path, const RunTexts &texts, bool caseSensitive, bool needText,
                        WorkerMemory &memory, std::string &data, const PieceSizes &pieces, NulRule nulRule)
{
    if (texts.Regex())
        return SearchWithRegex(path, texts, data, nulRule);
    SearchResult result;
    const std::string &typedFind = texts.Find();
    {
        fs::FileReader reader(path, fs::LinkPolicy::Refuse);
        result.stamp = reader.Stamp();
        if (reader.Size() > pieces.above && !HasLineBreakOrNul(typedFind)) {
            SearchResult streamed;
            streamed.stamp = reader.Stamp();
            // A UTF-16 or UTF-32 file is searched through its text, read whole.
            if (SearchInPieces(reader, texts, caseSensitive, pieces.piece, nulRule, memory.chunk, streamed) &&
                !(needText && streamed.found > 0) && !IsWide(streamed.encoding))
                return streamed;
            // The job rewrites it (or no cut was found): read whole, as the line list would.
            data = fs::ReadWholeFile(path, INT_MAX, fs::LinkPolicy::Refuse);
        } else {
            ReadWhole(reader, data);
        }
    }
    std::size_t len = SearchableLength(data, nulRule, result);
    // Most files do not hold the text: one without a match under the UTF-8 rule, where that
    // covers the legacy rule too, needs no decision (a UTF-16 or UTF-32 mark is still looked at,
    // as such a file is always listed).
    const EncodedTexts *utf8 = texts.For(FileEncoding::Utf8);
    const std::optional<FileEncoding> marked = MarkedEncoding(data);
    if (texts.LegacyWithinUtf8() && !(marked && IsWide(*marked)) && !HasLineBreakOrNul(*utf8->find) &&
        Pos(data.data(), len, *utf8->find, caseSensitive, CharRule::Utf8) == 0) {
        result.texts = utf8;
        return result;  // found stays 0; the encoding is not needed without a row
    }
    const EncodingDecision decision = texts.encodings().Examine(data);
    result.encoding = decision.encoding;
    result.invalidBytes = decision.invalidBytes;
    result.texts = texts.For(result.encoding);
    if (IsWide(result.encoding) && !TranscodeWide(data, texts, nulRule, result, len))
        return result;  // texts stays null: no such text, never searched as bytes
    if (!result.texts || !result.texts->find || result.texts->find->empty())
        return result;  // UTF-16 or UTF-32, a text this encoding cannot hold, or nothing to search
    const std::string &find = *result.texts->find;
    const CharRule rule = result.texts->rule;
    if (!HasLineBreakOrNul(find)) {
        result.found = Pos(data.data(), len, find, caseSensitive, rule);
        return result;
    }
    SplitIntoLines(memory.lines, std::move(data));
    data = TakeLineListText(memory.lines);
    result.isText = true;
    result.found = Pos(data.data(), data.size(), find, caseSensitive, rule);
    return result;
}

CompletionGuard::~CompletionGuard()
{
    try {
        m_events.completed();
    } catch (...) {
        // A receiver that throws on completion must not take the process down from a destructor.
    }
}

}  // namespace quandrel::detail
