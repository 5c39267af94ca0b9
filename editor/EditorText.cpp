#include "editor/EditorText.h"

#include <QByteArray>
#include <QStringDecoder>

#include "common/Error.h"

namespace quandrel {

namespace {

constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kByteCharBase = 0xF700;

// Characters the edit control would not keep as characters of a line.
bool NeedsByteForm(char16_t c)
{
    return c == 0 || c == kParagraphSeparator || c == 0xFDD0 || c == 0xFDD1;
}

}  // namespace

QString BytesToEditorText(std::string_view bytes, const CodePage &codePage)
{
    const std::string utf8 = codePage.Decode(bytes);
    // Keep a leading byte-order mark: it is part of the file and must be written back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString decoded = decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));

    QString text;
    text.reserve(decoded.size());
    const char16_t *p = reinterpret_cast<const char16_t *>(decoded.constData());
    const qsizetype n = decoded.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c == u'\r') {
            text += QLatin1Char('\n');
            if (i + 1 < n && p[i + 1] == u'\n')
                ++i;
        } else if (NeedsByteForm(c)) {
            // The character came from the file, so the code page can write it.
            const std::string one = QString(QChar(c)).toStdString();
            const std::string original = codePage.Encode(one).value_or(std::string(1, '\0'));
            for (unsigned char b : original)
                text += QChar(char16_t(kByteCharBase + b));
        } else {
            text += QChar(c);
        }
    }
    return text;
}

std::string EditorTextToBytes(const QString &rawText, const CodePage &codePage)
{
    QByteArray utf8 = rawText.toUtf8();
    utf8.replace("\xE2\x80\xA9", "\r\n");  // block separators: the line ends
    std::optional<std::string> bytes =
        codePage.Encode(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!bytes) {
        throw Error("The text holds characters that the code page " + codePage.Name() +
                    " cannot store");
    }
    return std::move(*bytes);
}

}  // namespace quandrel
