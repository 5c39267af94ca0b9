#include "engine/LineList.h"

#include <climits>
#include <cstring>

#include "common/Error.h"
#include "platform/FileSystem.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quandrel {

namespace {

// Larger buffers than this are given back on emptying, so that one huge file does not keep its
// memory for the rest of a job.
constexpr std::size_t kKeepCapacity = std::size_t{64} << 20;

template <typename T>
void EmptyKeepingMemory(T &buffer, std::size_t bytesPerItem)
{
    if (buffer.capacity() * bytesPerItem > kKeepCapacity)
        T().swap(buffer);
    else
        buffer.clear();
}

}  // namespace

std::string_view LineList::Line(std::size_t i) const
{
    const Span s = m_lines.at(i);
    return std::string_view(m_buf).substr(s.start, s.length);
}

void LineList::Clear()
{
    EmptyKeepingMemory(m_buf, 1);
    EmptyKeepingMemory(m_lines, sizeof(Span));
    EmptyKeepingMemory(m_text, 1);
    m_textValid = false;
    m_canonical = true;
    m_hadNul = false;
}

void SplitIntoLines(LineList &list, std::string data)
{
    if (data.size() > static_cast<std::size_t>(INT_MAX))
        throw OutOfMemory();
    list.Clear();
    list.m_buf = std::move(data);
    list.Split();
}

void LineList::Split()
{
    LineList &list = *this;
    m_lines.clear();
    m_textValid = false;
    m_hadNul = false;
    // The first NUL ends the data.
    if (const void *nul = std::memchr(m_buf.data(), 0, m_buf.size())) {
        m_buf.resize(static_cast<std::size_t>(static_cast<const char *>(nul) - m_buf.data()));
        m_hadNul = true;
    }
    const char *buf = list.m_buf.data();
    const std::size_t n = list.m_buf.size();
    bool canonical = true;
    std::size_t lineStart = 0;

    try {
        // A line ends at each CR or LF; the LF right after a CR belongs to the same line end.
        auto lineEnd = [&](std::size_t j) {
            if (j < lineStart)
                return;  // the LF of a CR LF, already stepped over
            list.m_lines.push_back({static_cast<std::uint32_t>(lineStart), static_cast<std::uint32_t>(j - lineStart)});
            if (buf[j] == '\r' && j + 1 < n && buf[j + 1] == '\n') {
                lineStart = j + 2;
            } else {
                lineStart = j + 1;
                canonical = false;
            }
        };
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + i));
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
            while (mask) {
                lineEnd(i + static_cast<std::size_t>(__builtin_ctz(mask)));
                mask &= mask - 1;
            }
        }
#endif
        for (; i < n; ++i) {
            if (buf[i] == '\r' || buf[i] == '\n')
                lineEnd(i);
        }
        if (lineStart < n) {
            // The last line has no line end of its own.
            list.m_lines.push_back({static_cast<std::uint32_t>(lineStart), static_cast<std::uint32_t>(n - lineStart)});
            canonical = false;
        }
    } catch (const std::bad_alloc &) {
        list.Clear();
        throw OutOfMemory();
    }
    list.m_canonical = canonical;
}

void LoadTextFile(LineList &list, const std::string &path)
{
    // Read into the list's own buffer. A file that cannot be opened leaves the buffer, and so the
    // lines, as they were; a read that fails later empties the buffer, and so the list.
    list.m_textValid = false;
    try {
        fs::ReadWholeFileInto(path, INT_MAX, list.m_buf);
    } catch (...) {
        if (list.m_buf.empty())
            list.Clear();
        throw;
    }
    list.Split();
}

const std::string &LineListText(const LineList &list)
{
    if (list.m_canonical)
        return list.m_buf;  // already every line followed by CR LF
    if (list.m_textValid)
        return list.m_text;
    std::size_t total = 0;
    for (const auto &s : list.m_lines)
        total += s.length + 2;
    if (total > static_cast<std::size_t>(INT_MAX))
        throw OutOfMemory();
    std::string &text = list.m_text;
    try {
        text.clear();
        text.resize(total);
    } catch (const std::exception &) {
        text = std::string();
        throw OutOfMemory();
    }
    char *out = text.data();
    const char *in = list.m_buf.data();
    for (const auto &s : list.m_lines) {
        std::memcpy(out, in + s.start, s.length);
        out[s.length] = '\r';
        out[s.length + 1] = '\n';
        out += s.length + 2;
    }
    list.m_textValid = true;
    return text;
}

std::string TakeLineListText(LineList &list)
{
    std::string text;
    if (list.m_canonical) {
        text = std::move(list.m_buf);
    } else {
        LineListText(list);
        text = std::move(list.m_text);
    }
    list.Clear();
    return text;
}

void SetLineListText(LineList &list, std::string text)
{
    SplitIntoLines(list, std::move(text));
}

void SaveTextFile(const LineList &list, const std::string &path)
{
    if (list.m_canonical)
        fs::WriteFileAtomic(path, list.m_buf);
    else
        fs::WriteFileAtomic(path, LineListText(list));
}

}  // namespace quandrel
