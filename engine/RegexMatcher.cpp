#include "engine/RegexMatcher.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "common/Error.h"
#include "engine/FReplace.h"
#include "engine/RegexLiteral.h"

namespace quandrel {

namespace {

// Bounds of one match call. The match limit grows with the text, so that a long file of
// ordinary matches is never refused, while a pattern that backtracks without end still stops
// within a fraction of a second.
constexpr std::uint32_t kMatchLimitBase = 10'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 256 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024, kJitStackMax = 4 * 1024 * 1024;

std::uint32_t MatchLimit(std::size_t textLength)
{
    const std::uint64_t scaled = static_cast<std::uint64_t>(textLength) * 16;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(kMatchLimitBase, scaled), UINT32_MAX));
}

std::string MessageOf(int code)
{
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char *>(buffer);
}

pcre2_code *Code(void *code) { return static_cast<pcre2_code *>(code); }

// The length of the UTF-8 character at p (1 for a byte that begins none).
std::size_t CharLength(std::string_view text, std::size_t p)
{
    const auto b = static_cast<unsigned char>(text[p]);
    const std::size_t n = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
    if (p + n > text.size())
        return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[p + k]) & 0xC0) != 0x80)
            return 1;
    return n;
}

// The longest part of a literal that a caseless match holds as ASCII letters in either case:
// no other than ASCII, and no k or s, which Unicode case also matches with the Kelvin sign and
// the long s.
std::string CaselessRun(std::string_view literal)
{
    std::string best, run;
    for (std::size_t i = 0; i <= literal.size(); ++i) {
        const char c = i < literal.size() ? literal[i] : '\x80';  // one past the end ends the run
        if (static_cast<unsigned char>(c) < 0x80 && (c | 0x20) != 'k' && (c | 0x20) != 's') {
            run += c;
        } else {
            if (run.size() > best.size())
                best = run;
            run.clear();
        }
    }
    return best.size() >= 2 ? best : std::string();
}

}  // namespace

struct RegexMatcher::Scratch {
    pcre2_match_data *data = nullptr;
    pcre2_match_context *context = nullptr;
    pcre2_jit_stack *stack = nullptr;

    explicit Scratch(pcre2_code *code)
        : data(pcre2_match_data_create_from_pattern(code, nullptr)), context(pcre2_match_context_create(nullptr)),
          stack(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr))
    {
        if (!data || !context || !stack) {
            Free();
            throw std::bad_alloc();
        }
        pcre2_set_depth_limit(context, kDepthLimit);
        pcre2_set_heap_limit(context, kHeapLimitKiB);
        pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~Scratch() { Free(); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    void Free()
    {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
    }
};

// A scratch taken from the matcher's spares for one call, handed back after it.
class RegexMatcher::Lease {
public:
    explicit Lease(const RegexMatcher &m) : m_matcher(m), m_scratch(m.TakeScratch()) { }
    ~Lease() { m_matcher.GiveBack(std::move(m_scratch)); }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    Scratch &operator*() const { return *m_scratch; }

private:
    const RegexMatcher &m_matcher;
    std::unique_ptr<Scratch> m_scratch;
};

RegexMatcher::RegexMatcher(std::string_view pattern, std::string_view replacement, bool caseSensitive)
{
    // \C would match one byte of a UTF-8 character, and a replacement would write half of it.
    std::uint32_t options =
        PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_MULTILINE | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    pcre2_compile_context *context = pcre2_compile_context_create(nullptr);
    if (!context)
        throw std::bad_alloc();
    // CR LF and lone CR end lines too: $ then matches before the CR of a CR LF file.
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (!code)
        throw Error(std::string(kRegexRefused) + MessageOf(error) + " (位置 " + std::to_string(offset) + ")");
    m_code = code;
    // Without a JIT (an unsupported machine) the interpreter matches alike, only slower.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    try {
        ParseReplacement(replacement);
    } catch (...) {
        pcre2_code_free(code);
        throw;
    }
    m_literal = quandrel::RequiredLiteral(pattern);
    // The compiled pattern has the last word: a literal that every match holds gives it a code
    // unit that every match starts with or holds. Without one, the scan of the text was fooled.
    std::uint32_t firstType = 0, lastType = 0;
    pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &firstType);
    pcre2_pattern_info(code, PCRE2_INFO_LASTCODETYPE, &lastType);
    if (firstType != 1 && lastType != 1)
        m_literal.clear();
    m_literalAscii =
        std::all_of(m_literal.begin(), m_literal.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!caseSensitive) {
        m_literal = CaselessRun(m_literal);
        m_literalAscii = m_literalCaseless = !m_literal.empty();
    }
}

RegexMatcher::~RegexMatcher() { pcre2_code_free(Code(m_code)); }

// The groups a name stands for, in order: one, or every group of a name that several share.
static std::vector<int> GroupsNamed(pcre2_code *code, const std::string &name)
{
    PCRE2_SPTR first = nullptr, last = nullptr;
    const int size =
        pcre2_substring_nametable_scan(code, reinterpret_cast<PCRE2_SPTR>(name.c_str()), &first, &last);
    std::vector<int> groups;
    for (PCRE2_SPTR entry = first; size > 0 && entry <= last; entry += size)
        groups.push_back((entry[0] << 8) | entry[1]);  // an entry begins with its number, high byte first
    return groups;
}

void RegexMatcher::ParseReplacement(std::string_view r)
{
    std::uint32_t groups = 0;
    pcre2_pattern_info(Code(m_code), PCRE2_INFO_CAPTURECOUNT, &groups);
    const auto literal = [this](std::string_view bytes) {
        if (m_replacement.empty() || !m_replacement.back().groups.empty())
            m_replacement.push_back(Piece{});
        m_replacement.back().bytes += bytes;
    };
    const auto group = [&](std::vector<int> numbers, std::string_view named) {
        for (const int n : numbers)
            if (n < 0 || static_cast<std::uint32_t>(n) > groups)
                numbers.clear();
        if (numbers.empty())  // PCRE2's own words, as its substitute gives them
            throw Error("替换的内容有误: " + MessageOf(PCRE2_ERROR_NOSUBSTRING) + " " + std::string(named));
        m_replacement.push_back(Piece{{}, std::move(numbers)});
    };
    for (std::size_t i = 0; i < r.size(); ++i) {
        const char c = r[i];
        const char n = i + 1 < r.size() ? r[i + 1] : '\0';
        if (c == '\\' && (n == 'n' || n == 'r' || n == 't' || n == '\\' || n == '$')) {
            literal(n == 'n' ? "\n" : n == 'r' ? "\r" : n == 't' ? "\t" : std::string_view(&r[i + 1], 1));
            ++i;
        } else if (c == '$' && n == '$') {
            literal("$");
            ++i;
        } else if (c == '$' && n >= '0' && n <= '9') {
            std::size_t end = i + 2;
            if (end < r.size() && r[end] >= '0' && r[end] <= '9')
                ++end;  // $1..$99: two digits at most; ${1}0 is group 1 and a "0"
            const std::string_view digits = r.substr(i + 1, end - i - 1);
            group({std::stoi(std::string(digits))}, r.substr(i, end - i));
            i = end - 1;
        } else if (c == '$' && n == '{' && r.find('}', i + 2) != std::string_view::npos) {
            const std::size_t close = r.find('}', i + 2);
            const std::string name(r.substr(i + 2, close - i - 2));
            const bool number =
                !name.empty() && std::all_of(name.begin(), name.end(), [](char d) { return d >= '0' && d <= '9'; });
            group(number ? std::vector<int>{name.size() > 3 ? -1 : std::stoi(name)} : GroupsNamed(Code(m_code), name),
                  r.substr(i, close - i + 1));
            i = close;
        } else {
            literal(std::string_view(&r[i], 1));
        }
    }
}

std::unique_ptr<RegexMatcher::Scratch> RegexMatcher::TakeScratch() const
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_spare.empty()) {
            std::unique_ptr<Scratch> s = std::move(m_spare.back());
            m_spare.pop_back();
            return s;
        }
    }
    return std::make_unique<Scratch>(Code(m_code));
}

void RegexMatcher::GiveBack(std::unique_ptr<Scratch> scratch) const
{
    try {
        const std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(scratch));
    } catch (...) {
        // No room to keep it: it is freed instead.
    }
}

template <typename Each>
void RegexMatcher::ForEachMatch(std::string_view text, Scratch &scratch, Each &&each) const
{
    const auto *subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const std::size_t len = text.size();
    pcre2_set_match_limit(scratch.context, MatchLimit(len));
    // A text that ends with a line break has no line after it, so no empty match there.
    const bool endIsNoLine = len == 0 || text[len - 1] == '\n' || text[len - 1] == '\r';
    const auto next = [&](std::size_t p) {
        if (p < len && text[p] == '\r' && p + 1 < len && text[p + 1] == '\n')
            return p + 2;  // never between the two bytes of one line break
        return p + (p < len ? CharLength(text, p) : 1);
    };
    std::size_t from = 0, lastEnd = std::string_view::npos;
    std::uint32_t flags = 0;
    while (from <= len) {
        const std::size_t searched = from;
        const int rc = pcre2_match(Code(m_code), subject, len, from, flags, scratch.data, scratch.context);
        if (rc == PCRE2_ERROR_NOMATCH && flags != 0) {
            flags = 0;  // no other match where the empty one was refused: on from the next character
            from = next(from);
            continue;
        }
        if (rc == PCRE2_ERROR_NOMATCH)
            return;
        if (rc < 0) {
            const bool limit = rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
                               rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
                               rc == PCRE2_ERROR_NOMEMORY;
            throw Error(limit ? kRegexLimit : "正则表达式匹配出错: " + MessageOf(rc));
        }
        const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(scratch.data);
        const std::size_t start = ov[0], end = std::max(ov[0], ov[1]);
        if (start == end && start == len && endIsNoLine)
            return;
        if (start == end && start == lastEnd) {
            // Empty, right after the previous match: only a non-empty match may begin here.
            flags = PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
            continue;
        }
        if (!each(start, end, ov, rc))
            return;
        lastEnd = end;
        // After an empty match, only a non-empty one may begin at the same place; else the search
        // goes on from the next character. A match that \K made empty has moved past what it
        // read (ov[1] is beyond from), and the next one may begin right there.
        from = end;
        flags = start == end && end == searched ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    }
}

bool RegexMatcher::Found(std::string_view text) const
{
    // Most texts lack the pattern's literal: one memmem then answers without the expression.
    if (!MayMatch(text))
        return false;
    const Lease scratch(*this);
    bool found = false;
    ForEachMatch(text, *scratch, [&found](std::size_t, std::size_t, const PCRE2_SIZE *, int) {
        found = true;
        return false;
    });
    return found;
}

bool RegexMatcher::MayMatch(std::string_view text, bool asciiOnly) const
{
    if (m_literal.empty() || (asciiOnly && !m_literalAscii))
        return true;
    if (!m_literalCaseless)
        return memmem(text.data(), text.size(), m_literal.data(), m_literal.size()) != nullptr;
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return true;
    return PosIgnoreCase(text.data(), m_literal.data(), static_cast<int>(text.size()),
                         static_cast<int>(m_literal.size()), 1, CharRule::SingleByte) > 0;
}

int RegexMatcher::Count(std::string_view text) const
{
    if (!MayMatch(text))
        return 0;
    const Lease scratch(*this);
    int count = 0;
    ForEachMatch(text, *scratch, [&count](std::size_t, std::size_t, const PCRE2_SIZE *, int) {
        ++count;
        return true;
    });
    return count;
}

void RegexMatcher::ForEach(std::string_view subject, const Visit &each) const
{
    if (!MayMatch(subject))
        return;
    const Lease scratch(*this);
    ForEachMatch(subject, *scratch,
                 [&each](std::size_t start, std::size_t end, const PCRE2_SIZE *, int) { return each(start, end); });
}

std::string RegexMatcher::ReplaceAll(std::string_view text) const
{
    std::string out;
    std::size_t copied = 0;
    const Lease scratch(*this);
    ForEachMatch(text, *scratch, [&](std::size_t start, std::size_t end, const PCRE2_SIZE *ov, int count) {
        out.append(text.substr(copied, start - copied));
        for (const Piece &piece : m_replacement) {
            out += piece.bytes;
            for (const int g : piece.groups) {
                if (g < count && ov[2 * g] != PCRE2_UNSET) {
                    out.append(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
                    break;
                }
            }
        }
        copied = end;
        return true;
    });
    out.append(text.substr(std::min(copied, text.size())));
    return out;
}

}  // namespace quandrel
