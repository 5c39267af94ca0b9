// The encoding of the editor's document: which encoding a file's bytes are read in (the run's
// per-file rule, platform/Encoding.h), the text they show and the bytes a text is saved as in
// each encoding, and the status-bar button that shows the encoding and lets the user reopen the
// file in, or save it to, the other one. Texts of the edit control: editor/EditorText.h.
// UI thread only.
#pragma once

#include <QString>
#include <QToolButton>
#include <string>
#include <string_view>

#include "editor/EditorText.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"

class QAction;

namespace quandrel {

class EditorEncodings final {
public:
    explicit EditorEncodings(Encodings encodings);

    const Encodings &Run() const { return m_encodings; }
    FileEncoding Decide(std::string_view bytes) const { return m_encodings.Decide(bytes); }
    QString Name(FileEncoding encoding) const;
    // A path (or an error text holding one) for display.
    QString DecodeName(std::string_view bytes) const;

    // The text to show for a file's bytes read in the encoding. Throws quandrel::Error for a
    // UTF-16 or UTF-32 file that would not be written back byte for byte (broken code units, odd length,
    // characters the editor uses for raw bytes): it is refused rather than shown wrongly.
    QString ToText(std::string_view bytes, FileEncoding encoding) const;
    // The bytes to save, each line break written as lineEnd; throws quandrel::Error naming the
    // encoding when a character cannot be stored in it.
    std::string ToBytes(const QString &rawText, FileEncoding encoding, LineEnd lineEnd = LineEnd::CrLf) const;
    // The style of the first line break of a file's bytes read in the encoding.
    LineEnd LineEndOf(std::string_view bytes, FileEncoding encoding) const;

    // The code page that reads a file of the encoding.
    const CodePage &PageFor(FileEncoding encoding) const;

private:
    Encodings m_encodings;
    CodePage m_utf16Le;
    CodePage m_utf16Be;
    CodePage m_utf32Le;
    CodePage m_utf32Be;
};

// The encoding panel at the right end of the status bar: shows the document's encoding and
// offers, in its menu ppmEncoding, to reopen the file as UTF-8 or the legacy code page and to
// save it in either from now on.
class EncodingButton final : public QToolButton {
    Q_OBJECT
public:
    EncodingButton(const QString &legacyName, QWidget *parent);

    void setEncoding(const QString &name);
    // Reopening needs a file on disk.
    void setReopenEnabled(bool enabled);

signals:
    void reopenRequested(quandrel::FileEncoding encoding);
    void saveEncodingRequested(quandrel::FileEncoding encoding);

private:
    QAction *m_reopen[2] = {};
};

}  // namespace quandrel
