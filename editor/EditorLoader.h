// Fills the editor's text area with a file's text in steps, so that a big file shows its first
// page at once and the window keeps answering while the rest is read. Each step decodes a piece
// of the file that ends after a line end and appends it to the document; the file's bytes are
// the only other whole copy, and they are given up when the load ends. UI thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <string>

#include "platform/CodePage.h"

class QPlainTextEdit;

namespace quandrel {

class EditorLoader final : public QObject {
    Q_OBJECT
public:
    explicit EditorLoader(QPlainTextEdit *target, QObject *parent = nullptr);

    // Replaces the text area's text by bytes read in the code page (which must outlive the load).
    // The first piece is shown before this returns; a small file is then wholly loaded. Any load
    // still running is given up first.
    void start(std::string bytes, const CodePage &page);
    void cancel();
    bool running() const { return m_page != nullptr; }

signals:
    void progress(int percent);
    void finished();

private:
    void step();
    bool appendPiece();  // false when the bytes are all in
    void release();      // the load ends: its bytes go, the text area is the user's again

    QPlainTextEdit *m_target;
    QTimer m_timer;
    std::string m_bytes;
    std::size_t m_done = 0;
    const CodePage *m_page = nullptr;
};

}  // namespace quandrel
