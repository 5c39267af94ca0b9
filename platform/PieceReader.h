// Reading a file in pieces through one buffer: the jobs' search of big files and the editor's
// first pass over a file both read this way. The caller says where each piece is done (Take):
// the bytes after that point are kept and begin the next piece, so that a piece may end where a
// character or a match needs it to. The reader keeps what both need to know of the bytes done so
// far: the byte-order mark at the start, whether they are well-formed UTF-8 (a sequence cut by a
// piece's end waits for the next piece), whether a NUL was among them and which line break came
// first. Validity and the line break are looked at only when asked for, as they cost a pass.
// No Qt.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Encoding.h"
#include "platform/FileSystem.h"

namespace quandrel {

// A file's line-break style, by its first line break.
enum class LineEnd { CrLf, Lf, Cr };

// Whether bytes given piece by piece, cut anywhere, are well-formed UTF-8 as a whole, with the
// answer IsValidUtf8 gives for all of them at once. A sequence cut by a piece's end is held
// until the next piece completes it.
class Utf8Check final {
public:
    void feed(std::string_view bytes);
    // No fault so far (a sequence may still be waiting for its end).
    bool validSoFar() const { return m_valid; }
    // The bytes fed are well-formed UTF-8, all sequences complete.
    bool validAtEnd() const { return m_valid && m_held.empty(); }

private:
    std::string m_held;  // the start of a sequence that the last piece cut
    bool m_valid = true;
};

class PieceReader final {
public:
    // buffer: reused from file to file by the caller; pieceBytes: what each Next() reads at most
    // (the first reads at least three bytes, for a byte-order mark).
    PieceReader(fs::FileReader &file, std::vector<char> &buffer, std::size_t pieceBytes);

    // Reads the next piece after the bytes kept from the last one. False when the file has
    // nothing more and nothing was kept.
    bool Next();
    // The kept bytes, then those read by the last Next().
    std::string_view Piece() const { return std::string_view(m_buffer.data(), m_length); }
    // The file ended with this piece.
    bool Last() const { return m_last; }
    // The piece's bytes before end are done; those from end on begin the next piece.
    void Take(std::size_t end);

    // What the first piece begins with: a UTF-16 or UTF-8 byte-order mark, or none.
    std::optional<FileEncoding> Mark() const { return m_mark; }
    // Look at UTF-8 validity, or at the first line break, from the next Take on.
    void CheckUtf8(bool on) { m_checkUtf8 = on; }
    void FindLineEnd(bool on) { m_findLineEnd = on; }
    const Utf8Check &Utf8() const { return m_utf8; }
    bool SawNul() const { return m_nul; }
    // The first line break among the bytes done; a CR that ended them counts as one once the
    // file has ended.
    std::optional<LineEnd> FirstLineEnd() const;

private:
    void LookForLineEnd(std::string_view done);

    fs::FileReader &m_file;
    std::vector<char> &m_buffer;
    const std::size_t m_pieceBytes;
    std::size_t m_length = 0;  // bytes in the piece
    std::size_t m_kept = 0;    // bytes kept from the last piece, at the buffer's start
    bool m_first = true, m_last = false, m_ended = false;
    std::optional<FileEncoding> m_mark;
    bool m_checkUtf8 = false, m_findLineEnd = false;
    Utf8Check m_utf8;
    bool m_nul = false;
    std::optional<LineEnd> m_lineEnd;
    bool m_crEnded = false;  // the done bytes end with a CR that may begin a CR LF
};

}  // namespace quandrel
