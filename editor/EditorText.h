// How the editor turns a file's bytes into the text it shows and back. The edit control holds
// Unicode; a file holds bytes of the code page. Every byte survives a load and an unedited save,
// except that each line end (CR LF, a lone CR or a lone LF) is written back as CR LF:
// - bytes that do not decode in the code page are shown as private-use characters U+F700 + byte
//   (CodePage::Decode) and written back as those bytes;
// - a NUL byte and U+FDD0, U+FDD1 (which the edit control would take for frame marks) are
//   shown the same way, one private-use character per byte of the code page, so that they
//   neither vanish nor split a line;
// - a line or paragraph separator (U+2028, U+2029) is shown as its own stand-in character,
//   which the text area draws as "LS" or "PS": the edit control would break the line there and
//   the character would be invisible.
// UI thread only; no global state.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/PieceReader.h"

namespace quandrel {

// Stand-ins in the text for U+2028 and U+2029 read from a file.
inline constexpr char16_t kLineSeparatorStandIn = 0xF6E8;
inline constexpr char16_t kParagraphSeparatorStandIn = 0xF6E9;

// A document's line-break style (LineEnd, from the piece reader): the one its file had when it was
// read (its first line break), written by Save when the user keeps each file's own line breaks.

// The first line break of a file's bytes, CR LF when it has none. unitBytes is the size of the
// encoding's code unit (2 for UTF-16, 4 for UTF-32, whose CR and LF units are looked at in their
// byte order);
// in every other code page the editor reads, a CR or LF byte is always a character of its own.
LineEnd FirstLineEnd(std::string_view bytes, int unitBytes = 1, bool bigEndian = false);
// "\r\n", "\n" or "\r".
std::string_view LineEndText(LineEnd lineEnd);
// "CRLF", "LF" or "CR", as the status bar shows it.
QString LineEndName(LineEnd lineEnd);

// The text to give the edit control, lines separated by '\n'.
QString BytesToEditorText(std::string_view bytes, const CodePage &codePage);

// The bytes to write for the edit control's raw text (QTextDocument::toRawText: blocks separated
// by U+2029), every line break written as lineEnd (CR LF unless the file's own style is kept).
// No line break is added after the last line. Throws quandrel::Error ("文本含有[GBK]编码无法
// 保存的字符.") when the text holds a character that the code page cannot store; nothing should be
// written then.
std::string EditorTextToBytes(const QString &rawText, const CodePage &codePage, LineEnd lineEnd = LineEnd::CrLf);

}  // namespace quandrel
