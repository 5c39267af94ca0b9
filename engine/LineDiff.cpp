#include "engine/LineDiff.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

namespace quandrel {

namespace {

// Beyond this many edits the greedy search stops and the rest counts as changed: its memory
// grows with the square of the edits, and a Replace's changes are few and far between.
constexpr int kMaxEdits = 2000;

// Myers' greedy search over lines given as numbers; marks in removed/added (indexed like x/y)
// the lines that are not on the common subsequence it finds. False when it gave up.
bool Search(const std::vector<int> &x, const std::vector<int> &y, std::vector<char> &removedX,
            std::vector<char> &addedY)
{
    const int n = static_cast<int>(x.size()), m = static_cast<int>(y.size());
    const int limit = std::min(n + m, kMaxEdits);
    const int offset = limit + 1;
    std::vector<int> v(static_cast<std::size_t>(2 * limit + 3), 0);
    std::vector<std::vector<int>> trace;  // v after each number of edits, over k in [-d, d]
    int found = -1;
    for (int d = 0; d <= limit && found < 0; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int i = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                   : v[offset + k - 1] + 1;
            int j = i - k;
            while (i < n && j < m && x[i] == y[j])
                ++i, ++j;
            v[offset + k] = i;
            if (i >= n && j >= m)
                found = d;
        }
        trace.emplace_back(v.begin() + offset - d, v.begin() + offset + d + 1);
    }
    if (found < 0)
        return false;
    std::fill(removedX.begin(), removedX.end(), 1);
    std::fill(addedY.begin(), addedY.end(), 1);
    int i = n, j = m;
    for (int d = found; d >= 0; --d) {
        const int k = i - j;
        int fromI = 0, fromJ = 0;  // where this step's diagonal starts
        if (d > 0) {
            const std::vector<int> &prev = trace[static_cast<std::size_t>(d - 1)];
            const auto at = [&](int kk) { return prev[static_cast<std::size_t>(kk + d - 1)]; };
            const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
            const int prevK = down ? k + 1 : k - 1;
            const int prevI = at(prevK), prevJ = prevI - prevK;
            fromI = down ? prevI : prevI + 1;
            fromJ = down ? prevJ + 1 : prevJ;
            while (i > fromI && j > fromJ)
                removedX[static_cast<std::size_t>(--i)] = 0, addedY[static_cast<std::size_t>(--j)] = 0;
            i = prevI;
            j = prevJ;
        } else {
            while (i > 0 && j > 0)
                removedX[static_cast<std::size_t>(--i)] = 0, addedY[static_cast<std::size_t>(--j)] = 0;
        }
    }
    return true;
}

}  // namespace

void MarkChangedLines(const std::vector<std::string_view> &a, const std::vector<std::string_view> &b,
                      std::vector<char> &removed, std::vector<char> &added)
{
    removed.assign(a.size(), 0);
    added.assign(b.size(), 0);
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    // Lines as numbers; a line found on one side only is changed for sure, and is left out of
    // the search (as diff does), which keeps a Replace that touches every line cheap.
    std::unordered_map<std::string_view, int> numbers;
    std::vector<int> inA, inB;  // per number: how often each side has it
    const auto number = [&](std::string_view line) {
        const auto [it, added_] = numbers.emplace(line, static_cast<int>(numbers.size()));
        if (added_)
            inA.push_back(0), inB.push_back(0);
        return it->second;
    };
    std::vector<int> na, nb;
    for (std::size_t i = head; i < a.size() - tail; ++i)
        na.push_back(number(a[i])), ++inA[static_cast<std::size_t>(na.back())];
    for (std::size_t i = head; i < b.size() - tail; ++i)
        nb.push_back(number(b[i])), ++inB[static_cast<std::size_t>(nb.back())];
    std::vector<int> x, y;
    std::vector<std::size_t> whereX, whereY;  // their lines' indexes in a and b
    for (std::size_t i = 0; i < na.size(); ++i) {
        if (inB[static_cast<std::size_t>(na[i])] == 0)
            removed[head + i] = 1;
        else
            x.push_back(na[i]), whereX.push_back(head + i);
    }
    for (std::size_t i = 0; i < nb.size(); ++i) {
        if (inA[static_cast<std::size_t>(nb[i])] == 0)
            added[head + i] = 1;
        else
            y.push_back(nb[i]), whereY.push_back(head + i);
    }
    std::vector<char> removedX(x.size(), 1), addedY(y.size(), 1);
    Search(x, y, removedX, addedY);  // on giving up, all of them stay changed
    for (std::size_t i = 0; i < x.size(); ++i)
        removed[whereX[i]] = removedX[i];
    for (std::size_t i = 0; i < y.size(); ++i)
        added[whereY[i]] = addedY[i];
}

}  // namespace quandrel
