#include "editor/EditorLoader.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "editor/EditorText.h"

namespace quandrel {

namespace {

// A piece is cut after a LF byte, which in every code page the editor reads in pieces is a
// whole character of its own, so no character and no CR LF is split.
constexpr std::size_t kPieceBytes = 128 * 1024;
// Steps leave the event loop at least this often.
constexpr qint64 kStepMilliseconds = 25;

}  // namespace

EditorLoader::EditorLoader(QPlainTextEdit *target, QObject *parent)
    : QObject(parent), m_target(target)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &EditorLoader::step);
}

void EditorLoader::start(std::string bytes, const CodePage &page)
{
    cancel();
    m_bytes = std::move(bytes);
    m_done = 0;
    m_page = &page;
    QTextDocument *doc = m_target->document();
    // The loaded text is not an edit that Undo could take back.
    doc->setUndoRedoEnabled(false);
    m_target->clear();
    m_target->setReadOnly(true);
    if (appendPiece()) {
        emit progress(int(m_done * 100 / m_bytes.size()));
        m_timer.start();
    } else {
        step();  // finishes
    }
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
    std::string().swap(m_bytes);
    m_target->setReadOnly(false);
    m_target->document()->setUndoRedoEnabled(true);
}

bool EditorLoader::appendPiece()
{
    if (m_done >= m_bytes.size())
        return false;
    std::size_t end = m_bytes.size();
    if (end - m_done > kPieceBytes) {
        const std::size_t lf = m_bytes.find('\n', m_done + kPieceBytes);
        end = lf == std::string::npos ? m_bytes.size() : lf + 1;
    }
    const QString text =
        BytesToEditorText(std::string_view(m_bytes).substr(m_done, end - m_done), *m_page);
    QTextCursor cursor(m_target->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    m_done = end;
    return m_done < m_bytes.size();
}

void EditorLoader::step()
{
    QElapsedTimer clock;
    clock.start();
    bool more = true;
    // One edit block per step: the document reports its change once, not once per line.
    QTextCursor block(m_target->document());
    block.beginEditBlock();
    while (more && clock.elapsed() < kStepMilliseconds)
        more = appendPiece();
    block.endEditBlock();
    if (more) {
        emit progress(int(m_done * 100 / m_bytes.size()));
        return;
    }
    release();
    m_target->moveCursor(QTextCursor::Start);
    emit finished();
}

}  // namespace quandrel
