// Fills the editor's text area with a file's text in steps, so that a big file shows its first
// page at once and the window keeps answering while the rest is read. The file is read twice,
// in pieces through one small buffer and never whole: a first pass (SurveyFile) decides the
// encoding, which needs every byte, and finds the first line break; the load then reads the
// file again from the page cache, and each step decodes pieces that end after a line end and
// appends them to the document. UI thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "editor/EditorText.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"
#include "platform/FileSystem.h"
#include "platform/PieceReader.h"

class QPlainTextEdit;
class QTextCursor;

namespace quandrel {

// What the first pass over a file tells.
struct FileSurvey {
    FileEncoding encoding;
    LineEnd lineEnd;  // the first line break; UTF-16 and UTF-32 files: not looked for (CrLf)
};

// The size of the pieces the survey reads; the load reads smaller ones, and a step of the load
// reads a fixed number of them: the same file always loads in the same steps, each short enough
// for the window to keep answering between them (half a MiB of lines goes in in about 20 ms).
inline constexpr std::size_t kSurveyPieceBytes = 1 << 20;
inline constexpr std::size_t kLoadPieceBytes = 128 * 1024;
inline constexpr std::size_t kLoadStepBytes = 4 * kLoadPieceBytes;
static_assert(kLoadStepBytes % kLoadPieceBytes == 0);

// Reads the file from its start to decide its encoding by the run's rule (the one
// Encodings::Decide gives for all its bytes), unless `encoding` is given, and to find its first
// line break; it stops as soon as both are known. The reader is then back at the start. Throws
// as FileReader::Read.
FileSurvey SurveyFile(fs::FileReader &reader, const Encodings &encodings, std::optional<FileEncoding> encoding);

class EditorLoader final : public QObject {
    Q_OBJECT
public:
    explicit EditorLoader(QPlainTextEdit *target, QObject *parent = nullptr);

    // Replaces the text area's text by the file's text read in the code page (which must
    // outlive the load), from the reader's position on. The first piece is read before anything
    // changes: when that throws, a load still running goes on and the text area is as it was.
    // Otherwise any load still running is given up, and the first step runs before this
    // returns: it shows the first piece, and reads on (up to kLoadStepBytes in all) only while
    // no line of it is complete; a small file is then wholly loaded. Each later step, from the
    // event loop, reads kLoadStepBytes more, or up to the end.
    void start(std::unique_ptr<fs::FileReader> reader, const CodePage &page);
    void cancel();
    bool running() const { return m_page != nullptr; }

signals:
    // At the end of each step but the last: the part of the file read so far.
    void progress(int percent);
    void finished();
    // A piece after the first could not be read (the file shrank, a read error) or decoded (no
    // memory): the load has ended with part of the file shown. The error is given as thrown;
    // always from the event loop, never from within start().
    void failed(std::exception_ptr error);

private:
    void step() { runStep(false); }
    // Reads and shows one step's pieces; the first step only until some text is in.
    void runStep(bool firstPage);
    bool allShown() const { return m_atEnd && m_held == 0; }
    std::size_t readPiece();  // appends the next piece to the held bytes; its size (0 at the end)
    // Shows the held bytes up to their last line end (all of them at the end), through `end`,
    // a cursor at the document's end; `fresh` of them have come since the last call.
    void showLines(std::size_t fresh, QTextCursor &end);
    void release();  // the load ends: the file and buffer go, the text area is the user's

    QPlainTextEdit *m_target;
    QTimer m_timer;
    std::unique_ptr<fs::FileReader> m_reader;
    std::string m_buffer;  // read and not yet shown: [0, m_held)
    std::size_t m_held = 0;
    std::uint64_t m_read = 0;  // bytes read so far
    bool m_atEnd = false;      // the whole file has been read
    const CodePage *m_page = nullptr;
};

}  // namespace quandrel
