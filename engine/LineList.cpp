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

// Buffers for files of up to 64 MiB are kept on emptying (with the room a file gets for its line
// ends, see Room, and an eighth to spare); larger ones are given back, so that one huge file
// does not keep its memory for the rest of a job.
constexpr std::size_t kKeepBytes = std::size_t{64} << 20;
constexpr std::size_t kKeepCapacity = kKeepBytes + kKeepBytes / 8;

// The room a file's bytes get, so that most texts (LF or lone CR line ends become CR LF) fit in
// the same buffer: one byte in sixteen more, and two for a last line without its line end.
std::size_t Room(std::size_t size) { return size + size / 16 + 2; }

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
    m_lines.clear();
    m_hadNul = false;
    const char *buf = m_buf.data();
    std::size_t end = m_buf.size();  // becomes the first NUL, which ends the data
    bool canonical = true;
    std::size_t lineStart = 0;

    try {
        // A line ends at each CR or LF; the LF right after a CR belongs to the same line end.
        auto lineEnd = [&](std::size_t j) {
            if (j < lineStart)
                return;  // the LF of a CR LF, already stepped over
            m_lines.push_back({static_cast<std::uint32_t>(lineStart), static_cast<std::uint32_t>(j - lineStart)});
            if (buf[j] == '\r' && j + 1 < end && buf[j + 1] == '\n') {
                lineStart = j + 2;
            } else {
                lineStart = j + 1;
                canonical = false;
            }
        };
        // One pass finds the line ends and the first NUL, so the data is read once.
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), nul = _mm_setzero_si128();
        for (; i + 16 <= end; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + i));
            unsigned ends =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
            const unsigned nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nul)));
            if (nuls) {
                const unsigned at = static_cast<unsigned>(__builtin_ctz(nuls));
                ends &= (1u << at) - 1;  // only the line ends before the NUL
                end = i + at;
            }
            for (; ends; ends &= ends - 1)
                lineEnd(i + static_cast<std::size_t>(__builtin_ctz(ends)));
        }
#endif
        for (; i < end; ++i) {
            if (buf[i] == '\0')
                end = i;
            else if (buf[i] == '\r' || buf[i] == '\n')
                lineEnd(i);
        }
        if (end < m_buf.size()) {
            m_buf.resize(end);
            m_hadNul = true;
        }
        if (lineStart < end) {
            // The last line has no line end of its own.
            m_lines.push_back({static_cast<std::uint32_t>(lineStart), static_cast<std::uint32_t>(end - lineStart)});
            canonical = false;
        }
    } catch (const std::bad_alloc &) {
        Clear();
        throw OutOfMemory();
    }
    if (!canonical)
        Normalize();
}

void LineList::Normalize()
{
    std::size_t total = 0;
    for (const Span &s : m_lines)
        total += std::size_t{s.length} + 2;
    if (total > static_cast<std::size_t>(INT_MAX)) {
        Clear();
        throw OutOfMemory();
    }
    const std::size_t oldEnd = m_buf.size();
    if (total > m_buf.capacity()) {
        // No room in place: build the text in a new buffer.
        std::string text;
        try {
            text.reserve(Room(total));
            text.resize(total);
        } catch (const std::exception &) {
            Clear();
            throw OutOfMemory();
        }
        std::size_t at = 0;
        for (Span &s : m_lines) {
            std::memcpy(text.data() + at, m_buf.data() + s.start, s.length);
            s.start = static_cast<std::uint32_t>(at);
            at += s.length;
            text[at++] = '\r';
            text[at++] = '\n';
        }
        m_buf.swap(text);
        return;
    }
    // In place, from the last line back: a line only ever moves towards the end, by what the
    // line ends before it grow, so nothing is overwritten before it has been moved.
    m_buf.resize(total);
    char *buf = m_buf.data();
    std::size_t dst = total;
    std::size_t nextOldStart = oldEnd;  // where the old line end of the current line stops
    for (std::size_t i = m_lines.size(); i-- > 0;) {
        Span &s = m_lines[i];
        const std::size_t oldStart = s.start;
        const bool wasCrLf = nextOldStart - (oldStart + s.length) == 2;  // CR LF is the only two-byte end
        dst -= std::size_t{s.length} + 2;
        if (dst == oldStart && wasCrLf)
            break;  // this line and every one before it already stand where they belong
        std::memmove(buf + dst, buf + oldStart, s.length);
        buf[dst + s.length] = '\r';
        buf[dst + s.length + 1] = '\n';
        s.start = static_cast<std::uint32_t>(dst);
        nextOldStart = oldStart;
    }
}

void LoadTextFile(LineList &list, const std::string &path)
{
    // Read into the list's own buffer. A file that cannot be opened leaves the buffer, and so the
    // lines, as they were; a read that fails later empties the buffer, and so the list.
    try {
        fs::ReadWholeFileInto(path, INT_MAX, list.m_buf);
    } catch (...) {
        if (list.m_buf.empty())
            list.Clear();
        throw;
    }
    list.Split();
}

const std::string &LineListText(const LineList &list) { return list.m_buf; }

std::string TakeLineListText(LineList &list)
{
    std::string text = std::move(list.m_buf);
    list.Clear();
    return text;
}

void SetLineListText(LineList &list, std::string text) { SplitIntoLines(list, std::move(text)); }

void SaveTextFile(const LineList &list, const std::string &path, fs::LinkPolicy links, fs::Durability durability)
{
    fs::WriteFileAtomic(path, list.m_buf, links, durability);
}

}  // namespace quandrel
