#include "engine/UnifiedDiff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

void Put(std::string &out, char mark, std::string_view line)
{
    out += mark;
    out += line;
    if (line.empty() || line.back() != '\n')
        out += "\n\\ No newline at end of file\n";
}

// "@@ -a,b +c,d @@": a range of no lines names the line before it. skipped: the lines before the
// first one the diff was given.
std::string Range(std::size_t first, std::size_t count, std::size_t skipped)
{
    return std::to_string(count == 0 ? first + skipped : first + skipped + 1) + "," + std::to_string(count);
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
    while (tail + kBlock <= shorter - head &&
           std::memcmp(before.data() + before.size() - tail - kBlock, after.data() + after.size() - tail - kBlock,
                       kBlock) == 0)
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

}  // namespace

std::string UnifiedDiff(std::string_view before, std::string_view after, const std::string &oldName,
                        const std::string &newName, int context)
{
    if (before == after)
        return {};
    const auto ctx = static_cast<std::size_t>(std::max(context, 0));
    const Window window = Around(before, after, ctx);
    const std::size_t skipped = window.skipped;
    const std::vector<std::string_view> a = Lines(window.a), b = Lines(window.b);
    // The lines both share at the start and at the end; what lies between is one change. A
    // replacement that keeps the number of lines changes lines in place: those are compared
    // one by one, so that each changed stretch gets a hunk of its own.
    std::vector<std::pair<std::size_t, std::size_t>> changes;  // [from, to) in both, or in a only
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    if (a.size() == b.size()) {
        for (std::size_t i = head; i < a.size() - tail;) {
            if (a[i] == b[i]) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < a.size() - tail && a[j] != b[j])
                ++j;
            changes.emplace_back(i, j);
            i = j;
        }
    }
    std::string out = "--- " + oldName + "\n+++ " + newName + "\n";
    if (a.size() != b.size()) {
        // One stretch: the old lines between the shared ends go, the new ones come.
        const std::size_t from = head > ctx ? head - ctx : 0;
        const std::size_t aTo = std::min(a.size(), a.size() - tail + ctx);
        const std::size_t bTo = std::min(b.size(), b.size() - tail + ctx);
        out += "@@ -" + Range(from, aTo - from, skipped) + " +" + Range(from, bTo - from, skipped) + " @@\n";
        for (std::size_t i = from; i < head; ++i)
            Put(out, ' ', a[i]);
        for (std::size_t i = head; i < a.size() - tail; ++i)
            Put(out, '-', a[i]);
        for (std::size_t i = head; i < b.size() - tail; ++i)
            Put(out, '+', b[i]);
        for (std::size_t i = a.size() - tail; i < aTo; ++i)
            Put(out, ' ', a[i]);
        return out;
    }
    for (std::size_t c = 0; c < changes.size();) {
        // Changes whose contexts touch share one hunk.
        std::size_t last = c;
        while (last + 1 < changes.size() && changes[last + 1].first <= changes[last].second + 2 * ctx)
            ++last;
        const std::size_t from = changes[c].first > ctx ? changes[c].first - ctx : 0;
        const std::size_t to = std::min(a.size(), changes[last].second + ctx);
        out += "@@ -" + Range(from, to - from, skipped) + " +" + Range(from, to - from, skipped) + " @@\n";
        std::size_t i = from;
        for (std::size_t k = c; k <= last; ++k) {
            for (; i < changes[k].first; ++i)
                Put(out, ' ', a[i]);
            for (std::size_t j = changes[k].first; j < changes[k].second; ++j)
                Put(out, '-', a[j]);
            for (std::size_t j = changes[k].first; j < changes[k].second; ++j)
                Put(out, '+', b[j]);
            i = changes[k].second;
        }
        for (; i < to; ++i)
            Put(out, ' ', a[i]);
        c = last + 1;
    }
    return out;
}

namespace {

// The first line of a hunk header's range after sign ("@@ -a,b +c,d @@"); a range of no lines
// names the line before it, so its lines would begin after that one.
long RangeStart(std::string_view header, char sign)
{
    const std::size_t at = header.find(std::string(" ") + sign);
    long start = 0, count = 1;
    if (at != std::string_view::npos &&
        std::sscanf(std::string(header.substr(at + 2)).c_str(), "%ld,%ld", &start, &count) < 1)
        start = 0;
    return count == 0 ? start + 1 : start;
}

}  // namespace

std::vector<DiffChange> DiffChanges(std::string_view diff)
{
    std::vector<DiffChange> changes;
    DiffChange change;
    long oldLine = 0, newLine = 0;
    const auto flush = [&] {
        if (!change.removed.empty() || !change.added.empty())
            changes.push_back(std::move(change));
        change = DiffChange();
    };
    while (!diff.empty()) {
        const std::size_t end = diff.find('\n');
        std::string_view line = diff.substr(0, end);
        diff = end == std::string_view::npos ? std::string_view() : diff.substr(end + 1);
        if (line.starts_with("--- ") || line.starts_with("+++ ") || line.starts_with("\\"))
            continue;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.starts_with("@@")) {
            flush();
            oldLine = RangeStart(line, '-');
            newLine = RangeStart(line, '+');
        } else if (line.starts_with("-") || line.starts_with("+")) {
            if (change.removed.empty() && change.added.empty()) {
                change.oldLine = oldLine;
                change.newLine = newLine;
            }
            (line[0] == '-' ? change.removed : change.added).push_back(line.substr(1));
            (line[0] == '-' ? oldLine : newLine)++;
        } else {
            flush();
            ++oldLine;
            ++newLine;
        }
    }
    flush();
    return changes;
}

}  // namespace quandrel
