#include "engine/UnifiedDiff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/LineDiff.h"

namespace quandrel {

namespace {

// Lines with their LF, the last one without it when the text does not end with one.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

// The stretch of both texts that a diff has to look at: whole lines, from `context` lines before
// the first byte that differs to `context` lines after the last, so that a one-line change in a
// big file splits no more than a few lines. skipped: the whole lines left out before it.
struct Window {
    std::string_view a, b;
    std::size_t skipped = 0;
};

Window Around(std::string_view before, std::string_view after, std::size_t context)
{
    const std::size_t shorter = std::min(before.size(), after.size());
    constexpr std::size_t kBlock = 64;  // compared with memcmp, then byte by byte
    std::size_t head = 0;
    while (head + kBlock <= shorter && std::memcmp(before.data() + head, after.data() + head, kBlock) == 0)
        head += kBlock;
    while (head < shorter && before[head] == after[head])
        ++head;
    // Back to the start of its line, then `context` lines further back.
    head = head == 0 ? 0 : before.rfind('\n', head - 1) + 1;  // npos + 1 is 0
    for (std::size_t n = 0; n < context && head > 0; ++n)
        head = head == 1 ? 0 : before.rfind('\n', head - 2) + 1;
    std::size_t tail = 0;  // bytes both end with, after head
    while (tail + kBlock <= shorter - head && std::memcmp(before.data() + before.size() - tail - kBlock,
                                                          after.data() + after.size() - tail - kBlock, kBlock) == 0)
        tail += kBlock;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    // On past the first line break that both share at the end (so that what is left out is
    // whole lines in both), then `context` lines further.
    std::size_t end = before.size() - tail;  // in before
    for (std::size_t n = 0; n <= context && end < before.size(); ++n) {
        const std::size_t lf = before.find('\n', end);
        end = lf == std::string_view::npos ? before.size() : lf + 1;
    }
    const std::size_t skipped = static_cast<std::size_t>(std::count(before.begin(), before.begin() + head, '\n'));
    const std::size_t cut = before.size() - end;  // both end with these bytes
    return {before.substr(head, end - head), after.substr(head, after.size() - cut - head), skipped};
}

// A run of changed lines: [aFrom, aTo) removed, [bFrom, bTo) added.
struct Block {
    std::size_t aFrom, aTo, bFrom, bTo;
};

std::vector<Block> Blocks(const std::vector<char> &removed, const std::vector<char> &added)
{
    std::vector<Block> blocks;
    std::size_t i = 0, j = 0;
    while (i < removed.size() || j < added.size()) {
        if ((i < removed.size() && removed[i]) || (j < added.size() && added[j])) {
            Block block{i, i, j, j};
            while (i < removed.size() && removed[i])
                ++i;
            while (j < added.size() && added[j])
                ++j;
            block.aTo = i;
            block.bTo = j;
            blocks.push_back(block);
        } else {
            ++i, ++j;  // the unchanged lines of both pair up in order
        }
    }
    return blocks;
}

void Append(Hunk &hunk, char kind, std::string_view line) { hunk.lines.push_back({kind, std::string(line)}); }

// The hunk of blocks [first, last], with up to ctx unchanged lines around them.
Hunk MakeHunk(const std::vector<std::string_view> &a, const std::vector<std::string_view> &b,
              const std::vector<Block> &blocks, std::size_t first, std::size_t last, std::size_t ctx,
              std::size_t skipped)
{
    const Block &head = blocks[first], &tail = blocks[last];
    const std::size_t lead = std::min(ctx, head.aFrom), trail = std::min(ctx, a.size() - tail.aTo);
    Hunk hunk;
    hunk.oldFirst = static_cast<long>(skipped + head.aFrom - lead + 1);
    hunk.newFirst = static_cast<long>(skipped + head.bFrom - lead + 1);
    hunk.oldCount = static_cast<long>(tail.aTo + trail - (head.aFrom - lead));
    hunk.newCount = static_cast<long>(tail.bTo + trail - (head.bFrom - lead));
    std::size_t i = head.aFrom - lead;
    for (std::size_t k = first; k <= last; ++k) {
        for (; i < blocks[k].aFrom; ++i)
            Append(hunk, ' ', a[i]);
        for (std::size_t n = blocks[k].aFrom; n < blocks[k].aTo; ++n)
            Append(hunk, '-', a[n]);
        for (std::size_t n = blocks[k].bFrom; n < blocks[k].bTo; ++n)
            Append(hunk, '+', b[n]);
        i = blocks[k].aTo;
    }
    for (; i < tail.aTo + trail; ++i)
        Append(hunk, ' ', a[i]);
    return hunk;
}

// "a,b" of a hunk header, as diff writes it: a range of no lines names the line before its
// place, and a range of one line is its number alone.
std::string Range(long first, long count)
{
    if (count == 1)
        return std::to_string(first);
    return std::to_string(count == 0 ? first - 1 : first) + "," + std::to_string(count);
}

}  // namespace

FileDiff DiffFiles(std::string_view before, std::string_view after, std::string oldName, std::string newName,
                   int context)
{
    FileDiff diff{std::move(oldName), std::move(newName), {}};
    if (before == after)
        return diff;
    const auto ctx = static_cast<std::size_t>(std::max(context, 0));
    const Window window = Around(before, after, ctx);
    const std::vector<std::string_view> a = Lines(window.a), b = Lines(window.b);
    std::vector<char> removed, added;
    MarkChangedLines(a, b, removed, added);
    const std::vector<Block> blocks = Blocks(removed, added);
    for (std::size_t c = 0; c < blocks.size();) {
        // Blocks whose contexts would touch share one hunk.
        std::size_t last = c;
        while (last + 1 < blocks.size() && blocks[last + 1].aFrom - blocks[last].aTo <= 2 * ctx)
            ++last;
        diff.hunks.push_back(MakeHunk(a, b, blocks, c, last, ctx, window.skipped));
        c = last + 1;
    }
    return diff;
}

std::string QuotedName(std::string_view name)
{
    const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; };
    if (std::all_of(name.begin(), name.end(), plain))
        return std::string(name);
    std::string out = "\"";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        static constexpr std::string_view kFrom = "\a\b\t\n\v\f\r\"\\", kTo = "abtnvfr\"\\";
        if (plain(c)) {
            out += ch;
        } else if (const std::size_t at = kFrom.find(ch); at != std::string_view::npos) {
            out += '\\';
            out += kTo[at];
        } else {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        }
    }
    return out + "\"";
}

std::string UnifiedText(const FileDiff &diff)
{
    if (diff.empty())
        return {};
    // git ends a header's name with a tab when the name holds a space, so that a reader can tell
    // where the name ends.
    const auto header = [](std::string_view mark, const std::string &name) {
        const std::string quoted = QuotedName(name);
        return std::string(mark) + quoted + (quoted.find(' ') != std::string::npos ? "\t\n" : "\n");
    };
    std::string out = header("--- ", diff.oldName) + header("+++ ", diff.newName);
    for (const Hunk &hunk : diff.hunks) {
        out += "@@ -" + Range(hunk.oldFirst, hunk.oldCount) + " +" + Range(hunk.newFirst, hunk.newCount) + " @@\n";
        for (const DiffLine &line : hunk.lines) {
            out += line.kind;
            out += line.text;
            if (line.text.empty() || line.text.back() != '\n')
                out += "\n\\ No newline at end of file\n";
        }
    }
    return out;
}

std::string UnifiedDiff(std::string_view before, std::string_view after, const std::string &oldName,
                        const std::string &newName, int context)
{
    return UnifiedText(DiffFiles(before, after, oldName, newName, context));
}

std::vector<DiffChange> DiffChanges(const FileDiff &diff)
{
    std::vector<DiffChange> changes;
    for (const Hunk &hunk : diff.hunks) {
        long oldLine = hunk.oldFirst, newLine = hunk.newFirst;
        DiffChange change;
        const auto flush = [&] {
            if (!change.removed.empty() || !change.added.empty())
                changes.push_back(std::move(change));
            change = DiffChange();
        };
        for (const DiffLine &line : hunk.lines) {
            if (line.kind == ' ') {
                flush();
                ++oldLine, ++newLine;
                continue;
            }
            if (change.removed.empty() && change.added.empty())
                change.oldLine = oldLine, change.newLine = newLine;
            std::string_view shown = line.text;
            if (!shown.empty() && shown.back() == '\n')
                shown.remove_suffix(1);
            if (!shown.empty() && shown.back() == '\r')
                shown.remove_suffix(1);
            (line.kind == '-' ? change.removed : change.added).push_back(shown);
            ++(line.kind == '-' ? oldLine : newLine);
        }
        flush();
    }
    return changes;
}

}  // namespace quandrel
