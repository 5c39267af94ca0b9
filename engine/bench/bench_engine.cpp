// Throughput of the searches, replace-all and the line list over 64 MiB, with glibc memmem on
// the same ASCII buffer as the baseline. Not a test: run it by hand.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/FReplace.h"
#include "engine/LineList.h"

using namespace quandrel;

namespace {

// 64 << 20 is 67,108,864 bytes; every generated text is cut to exactly this size.
constexpr std::size_t kSize = 64u << 20;

// Source-like ASCII: identifiers, keywords and punctuation in lines of varying length.
const std::string &AsciiText()
{
    // Built once on first use by the static lambda, so generation is not timed. The fixed seed
    // gives the same text on every run.
    static const std::string text = [] {
        static const char *words[] = {"int",    "return", "const", "std::string", "value",   "index",  "for",
                                      "if",     "else",   "while", "count",       "buffer",  "size_t", "auto",
                                      "Result", "(",      ")",     "{",           "}",       ";",      "=",
                                      "+",      "->",     "0",     "1",           "nullptr", "//",     "TODO"};
        std::mt19937 rng(1);
        // The word index runs from 0 to the array's count minus one; each line holds 3 to 14 words
        // after a four-space indent.
        std::uniform_int_distribution<int> pick(0, sizeof words / sizeof *words - 1), lineLen(3, 14);
        std::string s;
        s.reserve(kSize + 256);
        while (s.size() < kSize) {
            s.append("    ");
            for (int n = lineLen(rng); n > 0; --n) {
                s.append(words[pick(rng)]);
                s.push_back(' ');
            }
            s.push_back('\n');
        }
        // The last line can overshoot kSize, so the text is cut, possibly mid-word and without a
        // final LF.
        s.resize(kSize);
        return s;
    }();
    return text;
}

// GBK Chinese: two-byte characters with some ASCII punctuation and line ends.
const std::string &GbkText()
{
    static const std::string text = [] {
        std::mt19937 rng(2);
        // kind draws 0 to 39: a CR LF one time in 40, ", " one time in 40, and otherwise a lead
        // byte and a trail byte from these ranges.
        std::uniform_int_distribution<int> lead(0xB0, 0xF7), trail(0xA1, 0xFE), kind(0, 39);
        std::string s;
        s.reserve(kSize + 8);
        while (s.size() < kSize) {
            const int k = kind(rng);
            if (k == 0)
                s.append("\r\n");
            else if (k == 1)
                s.append(", ");
            else {
                s.push_back(static_cast<char>(lead(rng)));
                s.push_back(static_cast<char>(trail(rng)));
            }
        }
        // Every step appends two bytes and kSize is even, so the loop stops at exactly kSize and
        // no two-byte character is split.
        s.resize(kSize);
        return s;
    }();
    return text;
}

// UTF-8 Chinese (three-byte characters) with ASCII punctuation.
const std::string &Utf8Text()
{
    static const std::string text = [] {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> cp(0x4E00, 0x9FA5), kind(0, 39);
        std::string s;
        s.reserve(kSize + 8);
        while (s.size() < kSize) {
            const int k = kind(rng);
            if (k == 0)
                s.push_back('\n');
            else if (k == 1)
                s.append(", ");
            else {
                const int c = cp(rng);
                // A three-byte UTF-8 sequence: for c = 0x4E00 the bytes are 0xE4, 0x80|0x38 = 0xB8
                // and 0x80.
                s.push_back(static_cast<char>(0xE0 | (c >> 12)));
                s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        // Steps add one, two or three bytes, so the cut can split the last character.
        s.resize(kSize);
        return s;
    }();
    return text;
}

const std::string kAsciiNeedle = "QuandrelNeedle42";
const std::string kGbkNeedle = "\xB0\xA1\xC4\xE3\xBA\xC3\xCA\xC0";        // four characters, absent
// The generated text holds no 'x', so this needle cannot occur.
const std::string kUtf8Needle = "\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8x";  // absent: ends in x

using SearchFn = int (*)(const char *, const char *, int, int, int, CharRule);

// Searches the whole text from the start each iteration. Any result other than 0 marks the
// benchmark as failed, so all variants measure a full scan.
void RunSearch(benchmark::State &state, const std::string &text, const std::string &needle, SearchFn fn, CharRule rule)
{
    for (auto _ : state) {
        // The 64 MiB length fits in int.
        const int pos =
            fn(text.data(), needle.data(), static_cast<int>(text.size()), static_cast<int>(needle.size()), 0, rule);
        if (pos != 0)
            state.SkipWithError("the needle must be absent");
        benchmark::DoNotOptimize(pos);
    }
    // Reports the whole text as processed per iteration, so results read as throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_Memmem_Ascii(benchmark::State &state)
{
    const std::string &text = AsciiText();
    for (auto _ : state) {
        // The baseline runs on the same buffer and needle as the ASCII searches.
        const void *p = ::memmem(text.data(), text.size(), kAsciiNeedle.data(), kAsciiNeedle.size());
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_PosCaseSensitive_Ascii(benchmark::State &s)
{
    RunSearch(s, AsciiText(), kAsciiNeedle, PosCaseSensitive, CharRule::DoubleByte);
}
void BM_PosIgnoreCase_Ascii(benchmark::State &s)
{
    RunSearch(s, AsciiText(), kAsciiNeedle, PosIgnoreCase, CharRule::DoubleByte);
}
void BM_PosUpperPattern_Ascii(benchmark::State &s)
{
    // UpperPattern runs before RunSearch's loop, so preparing the pattern is not timed.
    RunSearch(s, AsciiText(), UpperPattern(kAsciiNeedle, CharRule::DoubleByte), PosUpperPattern, CharRule::DoubleByte);
}
void BM_PosCaseSensitive_Gbk(benchmark::State &s)
{
    RunSearch(s, GbkText(), kGbkNeedle, PosCaseSensitive, CharRule::DoubleByte);
}
void BM_PosIgnoreCase_Gbk(benchmark::State &s)
{
    RunSearch(s, GbkText(), kGbkNeedle, PosIgnoreCase, CharRule::DoubleByte);
}
void BM_PosUpperPattern_Gbk(benchmark::State &s)
{
    RunSearch(s, GbkText(), kGbkNeedle, PosUpperPattern, CharRule::DoubleByte);
}
void BM_PosCaseSensitive_Utf8(benchmark::State &s)
{
    RunSearch(s, Utf8Text(), kUtf8Needle, PosCaseSensitive, CharRule::Utf8);
}
void BM_PosIgnoreCase_Utf8(benchmark::State &s)
{
    RunSearch(s, Utf8Text(), kUtf8Needle, PosIgnoreCase, CharRule::Utf8);
}
void BM_PosUpperPattern_Utf8(benchmark::State &s)
{
    RunSearch(s, Utf8Text(), UpperPattern(kUtf8Needle, CharRule::Utf8), PosUpperPattern, CharRule::Utf8);
}

// About one occurrence per KiB.
const std::string &TextWithWords()
{
    static const std::string text = [] {
        std::string s = AsciiText();
        // Puts "Quandrel" over 8 bytes at offsets 512, 1536, … up to about 65,536 places. at + 16
        // < size keeps each write inside the text.
        for (std::size_t at = 512; at + 16 < s.size(); at += 1024)
            s.replace(at, 8, "Quandrel");
        return s;
    }();
    return text;
}

void BM_ReplaceAll(benchmark::State &state)
{
    const std::string &text = TextWithWords();
    // Arg(1) is case-sensitive and Arg(0) caseless. The inserted words start with a capital, so
    // only the caseless run matches "quandrel".
    const bool caseSensitive = state.range(0) != 0;
    for (auto _ : state) {
        std::string out = ReplaceAllOccurrences(text, "quandrel", "Morvane-X", caseSensitive, CharRule::DoubleByte);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// LoadTextFile + LineListText of a 64 MiB file (warm page cache); range 0: LF line ends, 1: CR LF.
void BM_LoadAndText(benchmark::State &state)
{
    const bool crlf = state.range(0) != 0;
    const auto path =
        std::filesystem::temp_directory_path() / (crlf ? "quandrel-bench-crlf.txt" : "quandrel-bench-lf.txt");
    {
        std::string data;
        // Leaves room for the CRs that one extra byte per LF adds.
        data.reserve(kSize + kSize / 16);
        for (char c : AsciiText()) {
            if (c == '\n' && crlf)
                data.push_back('\r');
            data.push_back(c);
        }
        // Cutting both files to kSize gives the LF and CR LF runs equal byte counts; the CR LF
        // file holds fewer lines of the text.
        data.resize(kSize);  // 64 MiB either way
        // Written once before timing, in binary mode so the stream does not translate line ends.
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    const auto size = std::filesystem::file_size(path);
    LineList list;
    for (auto _ : state) {
        LoadTextFile(list, path.string());
        const std::string &text = LineListText(list);
        benchmark::DoNotOptimize(text.data());
        // Emptied so each iteration loads into a cleared list.
        list.Clear();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    // Removes the temporary file after the timing loop.
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_Memmem_Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosCaseSensitive_Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosIgnoreCase_Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosUpperPattern_Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosCaseSensitive_Gbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosIgnoreCase_Gbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosUpperPattern_Gbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosCaseSensitive_Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosIgnoreCase_Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosUpperPattern_Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAll)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
