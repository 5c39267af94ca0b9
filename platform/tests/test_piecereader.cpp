// The piece reader: whatever the piece size and wherever the caller ends a piece, every byte is
// given once and in order, and what it tells of the bytes done is what the whole file tells.
#include <gtest/gtest.h>

#include "TempTree.h"
#include "platform/PieceReader.h"

using namespace quandrel;
using quandrel::test::TempTree;

namespace {

struct PieceCase {
    const char *name;
    std::string bytes;
    std::optional<FileEncoding> mark;
    bool validUtf8, nul;
    std::optional<LineEnd> lineEnd;
};

class PieceReading : public ::testing::TestWithParam<PieceCase> { };

TEST_P(PieceReading, TellsWhatTheWholeFileTells)
{
    const PieceCase c = GetParam();
    TempTree t;
    const std::string path = t.write("f.bin", c.bytes);
    for (std::size_t pieceBytes : {1u, 2u, 3u, 7u, 4096u}) {
        // Ends each piece a byte short of its end (when it can), so bytes are kept and carried.
        for (bool keepOne : {false, true}) {
            fs::FileReader file(path, fs::LinkPolicy::Refuse);
            std::vector<char> buffer;
            PieceReader pieces(file, buffer, pieceBytes);
            pieces.CheckUtf8(true);
            pieces.FindLineEnd(true);
            std::string seen;
            while (pieces.Next()) {
                const std::string_view piece = pieces.Piece();
                const std::size_t end = keepOne && !pieces.Last() && piece.size() > 1 ? piece.size() - 1 : piece.size();
                seen.append(piece.substr(0, end));
                pieces.Take(end);
            }
            const std::string where = std::string(c.name) + " piece " + std::to_string(pieceBytes);
            EXPECT_EQ(seen, c.bytes) << where;
            EXPECT_EQ(pieces.Mark(), c.mark) << where;
            EXPECT_EQ(pieces.Utf8().validAtEnd(), c.validUtf8) << where;
            EXPECT_EQ(pieces.Utf8().validAtEnd(), IsValidUtf8(c.bytes)) << where;
            EXPECT_EQ(pieces.SawNul(), c.nul) << where;
            EXPECT_EQ(pieces.FirstLineEnd(), c.lineEnd) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PieceReading,
    ::testing::Values(PieceCase{"Empty", "", std::nullopt, true, false, std::nullopt},
                      PieceCase{"Lf", "ab\ncd\r\n", std::nullopt, true, false, LineEnd::Lf},
                      PieceCase{"CrLf", "abc\r\nd\n", std::nullopt, true, false, LineEnd::CrLf},
                      PieceCase{"CrThenText", "abc\rd\n", std::nullopt, true, false, LineEnd::Cr},
                      PieceCase{"CrAtTheEnd", "abc\r", std::nullopt, true, false, LineEnd::Cr},
                      PieceCase{"NoLineBreak", "abc", std::nullopt, true, false, std::nullopt},
                      PieceCase{"Utf8CutAnywhere", "中文\n", std::nullopt, true, false, LineEnd::Lf},
                      PieceCase{"Utf8Truncated", "中\xE6\x96", std::nullopt, false, false, std::nullopt},
                      PieceCase{"Gbk", "\xD6\xD0\xCE\xC4\r\n", std::nullopt, false, false, LineEnd::CrLf},
                      PieceCase{"Bom", "\xEF\xBB\xBFx\n", FileEncoding::Utf8, true, false, LineEnd::Lf},
                      PieceCase{"Utf16", std::string("\xFF\xFEx\0", 4), FileEncoding::Utf16Le, false, true,
                                std::nullopt},
                      PieceCase{"NulLate", std::string("abcdefgh\0", 9), std::nullopt, true, true, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
