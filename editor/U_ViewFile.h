// The text editor window: one plain-text document at a time, with New, Open, Save, Save As,
// find and replace, auto-scroll, font and background colour, and a status bar with the line
// count, the caret's line and column, the document's path and its encoding. Created once,
// hidden; closing only hides it. The results window opens its files here (OpenFromResults).
// Each file is read and written in its own encoding (editor/EditorEncoding.h), with CR LF line
// ends (editor/EditorText.h), or, when the user keeps each file's own line breaks (the main
// window's option), in the style of the file's first line break; a new document is UTF-8, CR LF.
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
    bool isModified() const;                                    // the enabled state of btnSave, nothing else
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

    // The largest file the editor loads; a larger one gives "Out of memory".
    static constexpr std::uint64_t kMaxFileSize = 256ull << 20;

public slots:
    // Open from results: truePath is the row's file path as the file system gives it (its true
    // bytes). Nothing happens when no file is there; otherwise the file replaces the document
    // without a question and the window is shown in its normal state, in front.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    enum class SaveOutcome { Saved, NotSaved };

    void buildWindow();
    void applyOuterSizes();
    void FormClose();
    void retTextChange();
    void UpdateCaretPanels();
    void refreshLineCount();

    // Save and Save As. Save lets errors of writing the existing file escape (the callers'
    // error report ends their action); Save As shows its own failure message.
    SaveOutcome save();
    SaveOutcome saveAs();
    bool askSaveQuestion();  // true for Yes
    void setModified(bool modified);
    void setDocumentPath(const std::string &pathBytes, const QString &shown);
    // Shows the file in the given encoding, by default the one its bytes decide (a big file in
    // steps, editor/EditorLoader.h); the document is unchanged when it throws (quandrel::Error).
    // A part of a big file that can no longer be read later ends the load in loadFailed.
    void loadText(const std::string &pathBytes, std::optional<FileEncoding> encoding = {});
    void loadFinished();
    // A later part of the file could not be read: the error is shown and the part read given up.
    void loadFailed(std::exception_ptr error);
    // An empty untitled document in UTF-8 with CR LF, as New leaves it.
    void showNewDocument();
    void setEncoding(FileEncoding encoding);
    void setFileLineEnd(LineEnd lineEnd);
    std::string currentBytes() const;  // throws quandrel::Error
    // A dialog's file name as bytes; throws quandrel::Error when the code page cannot hold it.
    std::string pathBytesFor(const QString &path, bool forSaving) const;

    void findNextFrom(const TextSearchDialog &dialog);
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
    QMargins m_frame;       // the frame the sizes were last set for
    bool m_placed = false;  // centred on the screen at the first showing
    bool m_appQuitting = false;
    bool m_loading = false;  // the program is ending: closing asks nothing
};

}  // namespace quandrel
