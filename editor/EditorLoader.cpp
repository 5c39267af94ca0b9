#include "editor/EditorLoader.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstring>

namespace quandrel {

FileSurvey SurveyFile(fs::FileReader &reader, const Encodings &encodings, std::optional<FileEncoding> encoding)
{
    std::optional<FileEncoding> decided = encoding;
    std::vector<char> buffer;
    PieceReader pieces(reader, buffer, kSurveyPieceBytes);
    pieces.FindLineEnd(true);
    EncodingTally tally(encodings.Legacy());
    for (bool first = true; pieces.Next(); first = false) {
        if (first && !decided) {
            decided = pieces.Mark();  // else the bytes each reading leaves undecoded: all of them
            // One page for every file, except that a UTF-16 or UTF-32 mark says what a file is.
            if (!encodings.PerFile() && !(decided && IsWide(*decided)))
                decided = FileEncoding::Legacy;
        }
        if (decided && IsWide(*decided))
            break;  // UTF-16 and UTF-32 are read whole; their line breaks are two or four bytes wide
        if (!decided)
            tally.Feed(pieces.Piece());
        pieces.Take(pieces.Piece().size());
        if (decided && pieces.FirstLineEnd())
            break;
    }
    if (!decided)
        decided = encodings.PerFile() ? tally.Result(false).encoding : FileEncoding::Legacy;
    const LineEnd lineEnd = pieces.FirstLineEnd().value_or(LineEnd::CrLf);
    reader.Rewind();
    return FileSurvey{*decided, lineEnd};
}

EditorLoader::EditorLoader(QPlainTextEdit *target, QObject *parent) : QObject(parent), m_target(target)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &EditorLoader::step);
}

void EditorLoader::start(std::unique_ptr<fs::FileReader> reader, const CodePage &page)
{
    std::string buffer(kLoadPieceBytes, '\0');
    const std::size_t first = reader->Read(buffer.data(), buffer.size());
    cancel();
    m_reader = std::move(reader);
    m_buffer = std::move(buffer);
    m_held = first;
    m_read = first;
    m_atEnd = first < kLoadPieceBytes;
    m_page = &page;
    QTextDocument *doc = m_target->document();
    // The loaded text is not an edit that Undo could take back.
    doc->setUndoRedoEnabled(false);
    m_target->clear();
    m_target->setReadOnly(true);
    runStep(true);
}

void EditorLoader::cancel()
{
    if (running())
        release();
}

void EditorLoader::release()
{
    m_timer.stop();
    m_page = nullptr;
    m_reader.reset();
    std::string().swap(m_buffer);
    m_held = 0;
    m_read = 0;
    m_atEnd = false;
    m_target->setReadOnly(false);
    m_target->document()->setUndoRedoEnabled(true);
}

std::size_t EditorLoader::readPiece()
{
    // The held bytes are the start of a line; one longer than a piece makes the buffer grow.
    if (m_buffer.size() < m_held + kLoadPieceBytes)
        m_buffer.resize(std::max(m_held + kLoadPieceBytes, 2 * m_buffer.size()));
    const std::size_t n = m_reader->Read(m_buffer.data() + m_held, kLoadPieceBytes);
    m_held += n;
    m_read += n;
    // The reader fills what is asked for until the file ends.
    m_atEnd = n < kLoadPieceBytes;
    return n;
}

void EditorLoader::showLines(std::size_t fresh, QTextCursor &end)
{
    // A piece ends after a LF byte, which in every code page the editor reads in pieces is a
    // whole character of its own, so no character and no CR LF is split. The held bytes before
    // the fresh ones have no LF: only those are searched.
    std::size_t shown = m_held;
    if (!m_atEnd) {
        const char *from = m_buffer.data() + (m_held - fresh);
        const void *lf = ::memrchr(from, '\n', fresh);
        if (!lf)
            return;
        shown = std::size_t(static_cast<const char *>(lf) - m_buffer.data()) + 1;
    }
    if (shown == 0)
        return;
    const QString text = BytesToEditorText(std::string_view(m_buffer.data(), shown), *m_page);
    end.insertText(text);
    std::memmove(m_buffer.data(), m_buffer.data() + shown, m_held - shown);
    m_held -= shown;
}

void EditorLoader::runStep(bool firstPage)
{
    // A step is an amount of the file, not of time: how a file is cut into steps does not
    // depend on the machine. The first step counts the piece start() read.
    const std::uint64_t stepEnd = (firstPage ? 0 : m_read) + kLoadStepBytes;
    QTextDocument *doc = m_target->document();
    try {
        // One edit block per step: the document reports its change once, not once per line.
        // Its cursor, at the end, is the one the text goes in through: every further cursor
        // of the document is one more to move on each line's insertion.
        struct EditBlock {
            QTextCursor cursor;
            explicit EditBlock(QTextDocument *d) : cursor(d)
            {
                cursor.movePosition(QTextCursor::End);
                cursor.beginEditBlock();
            }
            ~EditBlock() { cursor.endEditBlock(); }
        } block(doc);
        if (firstPage)
            showLines(m_held, block.cursor);  // the piece start() read
        // The first page needs only its first lines; a first line longer than a piece needs more.
        while (!allShown() && m_read < stepEnd && !(firstPage && !doc->isEmpty()))
            showLines(readPiece(), block.cursor);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        release();
        if (!firstPage) {
            emit failed(error);
            return;
        }
        // From the event loop, once start()'s caller has made this file the document.
        QMetaObject::invokeMethod(
            this, [this, error] { emit failed(error); }, Qt::QueuedConnection);
        return;
    }
    if (!allShown()) {
        emit progress(int(m_read * 100 / m_reader->Size()));
        if (!m_timer.isActive())
            m_timer.start();
        return;
    }
    release();
    m_target->moveCursor(QTextCursor::Start);
    emit finished();
}

}  // namespace quandrel
