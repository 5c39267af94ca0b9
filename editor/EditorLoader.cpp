#include "editor/EditorLoader.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstring>

namespace quandrel {

namespace {

// Steps leave the event loop at least this often.
constexpr qint64 kStepMilliseconds = 25;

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

FileSurvey SurveyFile(fs::FileReader &reader, const Encodings &encodings, std::optional<FileEncoding> encoding)
{
    std::optional<FileEncoding> decided = encoding;
    if (!decided && !encodings.PerFile())
        decided = FileEncoding::Legacy;
    std::optional<LineEnd> lineEnd;
    bool crEnded = false;  // the first line break is a CR that ended the last piece
    Utf8Check check;
    std::string buffer(kSurveyPieceBytes, '\0');
    for (bool first = true;; first = false) {
        const std::size_t n = reader.Read(buffer.data(), buffer.size());
        const std::string_view piece(buffer.data(), n);
        if (first && !decided)
            decided = MarkedEncoding(piece);  // else validity decides, which needs every byte
        if (decided && IsWide(*decided))
            break;  // UTF-16 and UTF-32 are read whole; their line breaks are two or four bytes wide
        if (n == 0)
            break;
        if (!lineEnd) {
            if (crEnded) {
                lineEnd = piece[0] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
            } else if (const std::size_t i = FirstLineBreak(piece); i != std::string_view::npos) {
                if (piece[i] == '\n')
                    lineEnd = LineEnd::Lf;
                else if (i + 1 < n)
                    lineEnd = piece[i + 1] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
                else
                    crEnded = true;
            }
        }
        if (!decided) {
            check.feed(piece);
            if (!check.validSoFar())
                decided = FileEncoding::Legacy;
        }
        if (decided && lineEnd)
            break;
    }
    if (!decided)
        decided = check.validAtEnd() ? FileEncoding::Utf8 : FileEncoding::Legacy;
    if (!lineEnd)
        lineEnd = crEnded ? LineEnd::Cr : LineEnd::CrLf;
    reader.Rewind();
    return FileSurvey{*decided, *lineEnd};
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
    QElapsedTimer clock;
    clock.start();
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
        while (!allShown() && clock.elapsed() < kStepMilliseconds && !(firstPage && !doc->isEmpty()))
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
