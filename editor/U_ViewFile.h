// The text editor window: one plain-text document at a time, with New, Open, Save, Save As,
// find and replace, auto-scroll, font and background colour, and a status bar with the line
// count, the caret's line and column, the document's path and its encoding. Created once,
// hidden; closing only hides it. The results window opens its files here (OpenFromResults).
// Each file is read and written in its own encoding (editor/EditorEncoding.h), with CR LF line
// ends (editor/EditorText.h), or, when the user keeps each file's own line breaks (the main
// window's option), in the style of the file's first line break; a new document is in the
// locale's code set, CR LF. The file is looked at again when the window gets the focus and
// before each save, so that another program's change is neither missed nor overwritten in
// silence; unsaved text is never given up without a question that can be cancelled.
// UI thread only.
#pragma once

#include <QMargins>
#include <QPlainTextEdit>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "editor/DiskIdentity.h"
#include "editor/EditorEncoding.h"
#include "editor/EditorLoader.h"
#include "editor/EditorTextArea.h"
#include "platform/Encoding.h"
#include "platform/qt/UiServices.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTextDocument;
class QTimer;

namespace quandrel {

class TextSearchDialog;

class TfrmViewFile final : public QWidget {
    Q_OBJECT
public:
    TfrmViewFile(UiServices &ui, Encodings encodings, QWidget *parent = nullptr);
    ~TfrmViewFile() override;

    // Where the open and save dialogs' filter and Save As's default extensions come from; by
    // default the fixed format lists (common/FormatLists.h).
    void setFormatSources(std::function<QString()> buildFilter, std::function<QStringList()> replaceFormats);

    // Whether Save keeps the style of the file's line breaks rather than writing CR LF; asked at
    // each open, New and save. By default the "keep line breaks" choice in the settings file.
    void setKeepLineEndsSource(std::function<bool()> keepLineEnds);

    // The document state, for the owner and for tests.
    bool isModified() const { return m_modified; }              // btnSave shows it
    QString fileName() const;                                   // edtTextFileName, as shown
    const std::string &filePath() const { return m_filePath; }  // its true bytes
    QString panelText(int panel) const;                         // status-bar panel 0..3
    bool isLoading() const { return m_loading; }                // a file is being read in steps
    FileEncoding encoding() const { return m_encoding; }        // the one Save writes in
    LineEnd fileLineEnd() const { return m_fileLineEnd; }       // the style the file was read with
    LineEnd lineEnd() const;                                    // the style Save writes line breaks in
    EditorTextArea *textArea() const { return retText; }
    TextSearchDialog *findDialog() const { return fdgText; }
    TextSearchDialog *replaceDialog() const { return rdgText; }

    // The code page of file names typed or picked in the Open and Save As dialogs; by default the
    // locale's, as the main window uses.
    void setNameCodePage(CodePage names) { m_names = std::move(names); }

    // Before the program ends with a modified document: the save question with 是/否/取消.
    // True when the program may end (saved, or the text given up); false keeps everything.
    bool confirmEnd();

    // The largest file the editor loads; a larger one gives "Out of memory".
    static constexpr std::uint64_t kMaxFileSize = 256ull << 20;

public slots:
    // Open from results: truePath is the row's file path as the file system gives it (its true
    // bytes). Nothing happens when no file is there; otherwise the file replaces the document
    // after the save question (when the document is modified) and the window is shown in its
    // normal state, in front.
    void OpenFromResults(const QByteArray &truePath);

    void btnNewClick();
    void btnOpenClick();
    void btnSaveClick();
    void btnSaveAsClick();
    void btnCloseClick();
    void btnFontClick();
    void btnBgColorClick();
    void btnFindClick();
    void btnReplaceClick();
    void fdgTextFind();
    void rdgTextFind();
    void rdgTextReplace();
    void chkAutoScrollClick();
    void tmeAutoScrollTimer();
    // The encoding button's menu: read the file again in an encoding, or save in one from now on.
    void btnEncodingReopen(quandrel::FileEncoding encoding);
    void btnEncodingSaveAs(quandrel::FileEncoding encoding);
    // Shows the line-break style Save will write; run again when the "keep line breaks" choice
    // changes.
    void refreshLineEndsPanel();
    // Compares the file on disk with the one the document was read from or saved to (run when
    // the window gets the focus): an unmodified document is read again, a modified one asks.
    void checkDiskChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    enum class SaveOutcome { Saved, NotSaved };
    // Where a load started: a failure later in the file is reported as that command's would be.
    enum class LoadOrigin { Results, Open, Reread };
    // The document a load replaces, given back when the load fails part-way.
    struct Fallback {
        QTextDocument *document = nullptr;
        std::string path;
        QString shownPath;
        QString lineCountPanel, pathPanel;
        FileEncoding encoding = FileEncoding::Utf8;
        LineEnd lineEnd = LineEnd::CrLf;
        bool modified = false;
        bool visible = false;
        std::optional<DiskIdentity> onDisk;
    };

    void buildWindow();
    // buildWindow's steps, run in this order (the order of creation is the tab order).
    void buildTopPanel();         // pnlTop with its left and right parts
    void buildToolButtons();      // the command buttons and chkAutoScroll
    void buildTextArea();         // retText with its first document
    void buildStatusBar();        // the panels, line breaks, encoding, load gauge and the loader
    void buildTimerAndDialogs();  // tmeAutoScroll and the find and replace dialogs
    void applyOuterSizes();
    void FormClose();
    void retTextChange();
    void UpdateCaretPanels();
    void refreshLineCount();

    // Save and Save As. Save lets errors of writing the existing file escape (the callers'
    // error report ends their action); Save As shows its own failure message.
    SaveOutcome save();
    SaveOutcome saveAs();
    UiServices::Answer askSaveQuestion();  // Yes, No or Cancel
    // The save question before the text is replaced or given up: true when the caller may go
    // on (not modified, No, or Yes and saved); Cancel, or a save not done, keeps the document.
    bool settleChanges();
    // Another program changed or removed the file: true when the save may write over it.
    bool confirmOverwriteChanged();
    void rememberDiskState();  // the file as the document now stands for it
    void setModified(bool modified);
    void setDocumentPath(const std::string &pathBytes, const QString &shown);
    // Shows the file in the given encoding, by default the one its bytes decide (a big file in
    // steps, editor/EditorLoader.h); the document is unchanged when it throws (quandrel::Error).
    // A part of a big file that can no longer be read later ends the load in loadFailed.
    void loadText(const std::string &pathBytes, LoadOrigin origin, std::optional<FileEncoding> encoding = {});
    // The text area gets a fresh document for a load; the one it held is kept until the load
    // has ended (m_fallback).
    QTextDocument *beginNewDocument();
    QTextDocument *swapDocument(QTextDocument *doc);  // the text area shows doc; returns the one it showed
    void dropFallback();
    void restoreFallback();
    // Runs a find or replace now, or once a running load has put the whole text in.
    void whenLoaded(std::function<void()> command);
    void loadFinished();
    // A later part of the file could not be read: the document the load replaced comes back, and
    // the error is shown as the command that started the load shows its errors.
    void loadFailed(std::exception_ptr error);
    // An empty untitled document in the locale's code set with CR LF, as New leaves it.
    void showNewDocument();
    void setEncoding(FileEncoding encoding);
    void setFileLineEnd(LineEnd lineEnd);
    std::string currentBytes() const;  // throws quandrel::Error
    // A dialog's file name as bytes; throws quandrel::Error when the code page cannot hold it.
    std::string pathBytesFor(const QString &path, bool forSaving) const;

    void findNextFrom(TextSearchDialog &dialog);
    void selectMatch(int position, int length);  // gives the text the focus
    // F3 and Shift+F3: the find dialog's text, forward or backward; the dialog when it has none.
    void findAgain(bool backward);
    void buildShortcuts();
    void showFailure(const QString &what, const std::exception &e);

    UiServices &m_ui;
    const EditorEncodings m_encodings;
    CodePage m_names = CodePage::FromLocale();
    std::function<QString()> m_buildFilter;
    std::function<QStringList()> m_replaceFormats;
    std::function<bool()> m_keepLineEnds;

    QFrame *pnlTop = nullptr;
    QWidget *pnlTopLeft = nullptr;
    QWidget *pnlTopRight = nullptr;
    QPushButton *btnNew = nullptr;
    QPushButton *btnOpen = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnSaveAs = nullptr;
    QPushButton *btnFont = nullptr;
    QPushButton *btnBgColor = nullptr;
    QPushButton *btnFind = nullptr;
    QPushButton *btnReplace = nullptr;
    QPushButton *btnClose = nullptr;
    QCheckBox *chkAutoScroll = nullptr;
    EditorTextArea *retText = nullptr;
    QStatusBar *stbStatus = nullptr;
    QLabel *m_panels[4] = {};
    EncodingButton *btnEncoding = nullptr;
    QLabel *lblLineEnds = nullptr;         // the line-break style Save writes, beside the encoding
    QLineEdit *edtTextFileName = nullptr;  // never shown
    QTimer *tmeAutoScroll = nullptr;
    QProgressBar *pbrLoad = nullptr;  // shown while a file is read in steps
    EditorLoader *m_loader = nullptr;
    TextSearchDialog *fdgText = nullptr;
    TextSearchDialog *rdgText = nullptr;

    std::string m_filePath;                        // the document's file as bytes; edtTextFileName shows it decoded
    FileEncoding m_encoding = FileEncoding::Utf8;  // the document's: shown and saved in
    LineEnd m_fileLineEnd = LineEnd::CrLf;         // the file's first line break; CR LF for a new one
    UiServices::FontChoice m_fontChoice;           // fdgEditor: the last font chosen
    QColor m_lastColor = Qt::black;                // cdgEditor: the last colour chosen
    static constexpr QSize kStartSize{650, 500};   // outer sizes, frame included
    static constexpr QSize kMinimumSize{650, 300};
    QMargins m_frame;            // the frame the sizes were last set for
    bool m_placed = false;       // centred on the screen at the first showing
    bool m_appQuitting = false;  // the program is ending: closing asks nothing
    bool m_loading = false;
    bool m_modified = false;  // unsaved changes; btnSave is enabled exactly while it is set
    // A new document's encoding: the locale's code set when it is the legacy page, else UTF-8.
    FileEncoding m_newEncoding = FileEncoding::Utf8;
    // The file as the document last read or wrote it; nullopt for an untitled document.
    std::optional<DiskIdentity> m_onDisk;
    // The outside change the user has already answered (kept the text, or was told of the
    // removal): not asked about again on every focus. nullopt in it: the removal.
    std::optional<std::optional<DiskIdentity>> m_answeredChange;
    bool m_checkingDisk = false;  // a question about the disk is open
    std::optional<Fallback> m_fallback;
    LoadOrigin m_loadOrigin = LoadOrigin::Results;
    std::function<void()> m_afterLoad;  // a find or replace pressed while the file loaded
};

}  // namespace quandrel
