#include "platform/PieceReader.h"

#include <algorithm>
#include <cstring>

namespace quandrel {

namespace {

// The length of the sequence a UTF-8 lead byte starts; 1 for any other byte, which the check
// itself accepts (ASCII) or rejects.
std::size_t SequenceLength(unsigned char b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 1;
}

// Where the last sequence starts when the bytes end before it does; bytes.size() otherwise.
std::size_t CutSequenceStart(std::string_view bytes)
{
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) != 0x80)
            return SequenceLength(b) > back ? n - back : n;
    }
    return n;
}

// The first CR or LF byte, or npos. Two memchr passes: a file may have no line break for
// megabytes.
std::size_t FirstLineBreak(std::string_view bytes)
{
    const void *cr = std::memchr(bytes.data(), '\r', bytes.size());
    const std::size_t lfEnd = cr ? std::size_t(static_cast<const char *>(cr) - bytes.data()) : bytes.size();
    const void *lf = std::memchr(bytes.data(), '\n', lfEnd);
    if (lf)
        return std::size_t(static_cast<const char *>(lf) - bytes.data());
    return cr ? lfEnd : std::string_view::npos;
}

}  // namespace

void Utf8Check::feed(std::string_view bytes)
{
    if (!m_valid)
        return;
    if (!m_held.empty()) {
        const std::size_t want = SequenceLength(static_cast<unsigned char>(m_held[0])) - m_held.size();
        const std::size_t take = std::min(want, bytes.size());
        m_held.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (take < want)
            return;
        m_valid = IsValidUtf8(m_held);
        m_held.clear();
        if (!m_valid)
            return;
    }
    const std::size_t cut = CutSequenceStart(bytes);
    m_valid = IsValidUtf8(bytes.substr(0, cut));
    if (m_valid)
        m_held.assign(bytes.substr(cut));
}

PieceReader::PieceReader(fs::FileReader &file, std::vector<char> &buffer, std::size_t pieceBytes)
    : m_file(file), m_buffer(buffer), m_pieceBytes(pieceBytes)
{ }

bool PieceReader::Next()
{
    if (m_ended && m_kept == 0)
        return false;
    // The first piece holds a byte-order mark whole, however small the pieces.
    const std::size_t want = m_first ? std::max<std::size_t>(m_pieceBytes, 3) : m_pieceBytes;
    if (m_buffer.size() < m_kept + want)
        m_buffer.resize(m_kept + want);
    const std::size_t n = m_ended ? 0 : m_file.Read(m_buffer.data() + m_kept, want);
    m_length = m_kept + n;
    m_last = n < want;
    m_ended = m_last;
    if (m_first) {
        m_first = false;
        m_mark = MarkedEncoding(Piece());
    }
    return m_length > 0;
}

void PieceReader::Take(std::size_t end)
{
    const std::string_view done = Piece().substr(0, end);
    if (m_checkUtf8)
        m_utf8.feed(done);
    if (!m_nul)
        m_nul = std::memchr(done.data(), 0, done.size()) != nullptr;
    if (m_findLineEnd && !m_lineEnd)
        LookForLineEnd(done);
    m_kept = m_length - end;
    std::memmove(m_buffer.data(), m_buffer.data() + end, m_kept);
    m_length = 0;
}

void PieceReader::LookForLineEnd(std::string_view done)
{
    if (done.empty())
        return;
    if (m_crEnded) {
        m_lineEnd = done[0] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
        return;
    }
    const std::size_t i = FirstLineBreak(done);
    if (i == std::string_view::npos)
        return;
    if (done[i] == '\n')
        m_lineEnd = LineEnd::Lf;
    else if (i + 1 < done.size())
        m_lineEnd = done[i + 1] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
    else
        m_crEnded = true;
}

std::optional<LineEnd> PieceReader::FirstLineEnd() const
{
    if (!m_lineEnd && m_crEnded && m_ended && m_kept == 0)
        return LineEnd::Cr;
    return m_lineEnd;
}

}  // namespace quandrel
