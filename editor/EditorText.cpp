#include "editor/EditorText.h"

#include <QByteArray>
#include <QStringDecoder>
#include <cstdint>

#include "common/Error.h"
#include "platform/Encoding.h"

namespace quandrel {

namespace {

constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kByteCharBase = 0xF700;

// Characters the edit control would not keep as characters of a line, and the stand-ins'
// own code points (a real one must not come back as a separator).
bool NeedsByteForm(char16_t c)
{
    return c == 0 || c == 0xFDD0 || c == 0xFDD1 || c == kLineSeparatorStandIn || c == kParagraphSeparatorStandIn;
}

// U+F700..U+F7FF in UTF-8 (EF 9C 80 .. EF 9F BF): real ones are shown in their byte form.
bool HoldsEscapeRange(std::string_view utf8)
{
    for (std::size_t i = utf8.find('\xEF'); i != std::string_view::npos; i = utf8.find('\xEF', i + 1)) {
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if (next >= 0x9C && next <= 0x9F)
            return true;
    }
    return false;
}

}  // namespace

LineEnd FirstLineEnd(std::string_view bytes, int unitBytes, bool bigEndian)
{
    const std::size_t step = unitBytes == 2 || unitBytes == 4 ? static_cast<std::size_t>(unitBytes) : 1;
    // A code unit's value; the low byte is the one its byte order puts first or last.
    auto unitAt = [&](std::size_t i) -> std::uint32_t {
        std::uint32_t unit = 0;
        for (std::size_t k = 0; k < step; ++k)
            unit = unit << 8 | static_cast<unsigned char>(bytes[i + (bigEndian ? k : step - 1 - k)]);
        return unit;
    };
    for (std::size_t i = 0; i + step <= bytes.size(); i += step) {
        const unsigned unit = unitAt(i);
        if (unit == '\n')
            return LineEnd::Lf;
        if (unit == '\r') {
            const bool lfFollows = i + 2 * step <= bytes.size() && unitAt(i + step) == '\n';
            return lfFollows ? LineEnd::CrLf : LineEnd::Cr;
        }
    }
    return LineEnd::CrLf;
}

std::string_view LineEndText(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::Lf:
        return "\n";
    case LineEnd::Cr:
        return "\r";
    default:
        return "\r\n";
    }
}

QString LineEndName(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::Lf:
        return QStringLiteral("LF");
    case LineEnd::Cr:
        return QStringLiteral("CR");
    default:
        return QStringLiteral("CRLF");
    }
}

QString BytesToEditorText(std::string_view bytes, const CodePage &codePage)
{
    QString text;
    {
        // Keep a leading byte-order mark: it is part of the file and must be written back.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
        if (codePage.Rule() == CharRule::Utf8 && IsValidUtf8(bytes) && !HoldsEscapeRange(bytes)) {
            // The common case, without the copy that marks bytes which do not decode.
            text = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        } else {
            const std::string utf8 = codePage.Decode(bytes);
            text = decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
        }
    }
    const qsizetype n = text.size();
    bool byteForms = false;
    {
        // Line ends in place: the text only shrinks (CR LF -> LF, CR -> LF).
        char16_t *p = reinterpret_cast<char16_t *>(text.data());
        qsizetype w = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = p[i];
            if (c == u'\r') {
                p[w++] = u'\n';
                if (i + 1 < n && p[i + 1] == u'\n')
                    ++i;
            } else {
                byteForms = byteForms || NeedsByteForm(c) || c == kLineSeparator || c == kParagraphSeparator;
                p[w++] = c;
            }
        }
        text.truncate(w);
    }
    if (!byteForms)
        return text;

    // Rare: characters shown in their byte form, and separators.
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar ch : std::as_const(text)) {
        // The edit control would break the line at a separator and hide the character.
        if (ch.unicode() == kLineSeparator) {
            out += QChar(kLineSeparatorStandIn);
            continue;
        }
        if (ch.unicode() == kParagraphSeparator) {
            out += QChar(kParagraphSeparatorStandIn);
            continue;
        }
        if (!NeedsByteForm(ch.unicode())) {
            out += ch;
            continue;
        }
        // The character came from the file, so the code page can write it.
        const std::string original = codePage.Encode(QString(ch).toStdString()).value_or(std::string(1, '\0'));
        for (unsigned char b : original)
            out += QChar(char16_t(kByteCharBase + b));
    }
    return out;
}

std::string EditorTextToBytes(const QString &rawText, const CodePage &codePage, LineEnd lineEnd)
{
    QByteArray utf8 = rawText.toUtf8();
    // Block separators are the line ends; a line separator that reached the text some other
    // way looks like a line end too, so it is written as one. CR and LF are the same characters
    // in every code page, so they are put in before the text is encoded.
    const std::string_view end = LineEndText(lineEnd);
    const QByteArrayView endBytes(end.data(), qsizetype(end.size()));
    utf8.replace("\xE2\x80\xA9", endBytes);
    utf8.replace("\xE2\x80\xA8", endBytes);
    // The stand-ins of separators read from the file (U+F6E8, U+F6E9) go back as they were.
    utf8.replace("\xEF\x9B\xA8", "\xE2\x80\xA8");
    utf8.replace("\xEF\x9B\xA9", "\xE2\x80\xA9");
    std::optional<std::string> bytes = codePage.Encode(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!bytes) {
        throw Error("文本含有[" + codePage.Name() + "]编码无法保存的字符.");
    }
    return std::move(*bytes);
}

}  // namespace quandrel
