// The regular-expression matcher on arbitrary patterns and texts: never a crash, a literal check
// that never passes over a text the expression matches (PCRE2 itself, called without the check,
// is the reference), and replacing every match by itself gives the text back.
// Input: the pattern, a NUL, the text.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "common/Error.h"
#include "engine/RegexMatcher.h"

using namespace quandrel;

namespace {

// Whether PCRE2, compiled as the matcher compiles, finds any match; false also at a limit.
bool ReferenceFinds(const std::string &pattern, const std::string &text, bool caseSensitive)
{
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_MULTILINE | PCRE2_UCP;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context *)> cc(pcre2_compile_context_create(nullptr),
                                                                                 pcre2_compile_context_free);
    pcre2_set_newline(cc.get(), PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::unique_ptr<pcre2_code, void (*)(pcre2_code *)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, cc.get()),
        pcre2_code_free);
    if (!code)
        return false;
    std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data *)> md(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, void (*)(pcre2_match_context *)> mc(pcre2_match_context_create(nullptr),
                                                                             pcre2_match_context_free);
    pcre2_set_match_limit(mc.get(), 1'000'000);
    return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md.get(), mc.get()) >=
           0;
}

void Check(const std::string &pattern, const std::string &text, bool caseSensitive)
{
    std::unique_ptr<RegexMatcher> m;
    try {
        m = std::make_unique<RegexMatcher>(pattern, "$0", caseSensitive);
    } catch (const Error &) {
        return;
    }
    if (ReferenceFinds(pattern, text, caseSensitive) && !m->MayMatch(text))
        std::abort();  // the literal check would pass over a match
    try {
        if (m->ReplaceAll(text) != text)
            std::abort();  // each match replaced by itself
    } catch (const Error &) {
        // A limit: allowed for any pattern.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::size_t cut = input.find('\0');
    if (cut == std::string::npos || cut > 200)
        return 0;
    const std::string pattern = input.substr(0, cut), text = input.substr(cut + 1);
    Check(pattern, text, true);
    Check(pattern, text, false);
    return 0;
}
