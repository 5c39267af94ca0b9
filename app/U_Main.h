// The main window: three modes (Replace, Find, Restore) on panels lying on top of one another,
// the mode bar with Exit, the about panel, and the three start commands that check the inputs
// and launch a job into the results window. One instance for the whole run. UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/History.h"
#include "jobs/Commands.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"
#include "platform/qt/UiServices.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class TfrmResult;
class TSelectionBox;

class TMainForm final : public QWidget {
    Q_OBJECT
public:
    // codePage: typed names and the settings file; encodings: how each file's encoding is decided.
    TMainForm(quandrel::UiServices &ui, const quandrel::CodePage &codePage,
              quandrel::Encodings encodings = quandrel::Encodings(), QWidget *parent = nullptr);
    ~TMainForm() override;

    // The results window the commands launch into (created after this window).
    void SetResultWindow(TfrmResult *result);

    // Says once that the settings name a legacy code page that iconv does not know, and which
    // one is used instead.
    void WarnUnknownLegacyCodePage(const std::string &rejected);

    // Asked before the program ends (退出, the close box): false keeps it running. By default it
    // ends without a question.
    void SetEndQuery(std::function<bool()> mayEnd);

    // Waits for a job that is still running (at program end).
    void WaitForJob();

    // Controls, named as the window's parts.
    QFrame *pnlTop, *pnlReplace, *pnlFind, *pnlRestore, *pnlAbout;
    QPushButton *btnReplace, *btnFind, *btnRestore, *btnExit;
    QLabel *pnlTitle;

    QComboBox *cmbReplacePath, *cmbFindContent, *cmbReplaceContent, *cmbExtName;
    QPushButton *btnBrowseReplace, *btnReplaceNow;
    QPushButton *btnPreview;  // "预览": a Replace that writes nothing and lists what would change
    QCheckBox *chkCaseSensitive, *chkBackupFile, *chkReplaceSubFloder;
    QCheckBox *chkKeepLineEnds;  // change only the replaced bytes; remembered in the settings file
    QCheckBox *chkRegex;         // find is a regular expression; one setting with chkFindRegex
    QLabel *lblReplacePath, *lblFindContent, *lblReplaceContent, *lblExtName;

    QComboBox *cmbFindPath, *cmbFindFindContent, *cmbFindExtName;
    QPushButton *btnBrowseFind, *btnFindNow;
    QCheckBox *chkFindCaseSensitive, *chkFindSubFloder;
    QCheckBox *chkFindRegex;

    QComboBox *cmbRestorePath;
    QPushButton *btnBrowseRestore, *btnRestoreNow;
    QCheckBox *chkRestoreFile, *chkDeleteFile, *chkRestoreSubFloder;
    QPushButton *btnUndoLastRun;  // "撤销上次替换": takes back the last Replace not yet undone
    QLabel *lblRestorePath;

    QLabel *Image_Icon, *lblWebsite, *lblEMail;

    // The added options area below the panels: exclusions, .gitignore, whole words...
    TSelectionBox *pnlSelection;

    // Handlers.
    void FormCreate();
    void btnReplaceClick();
    void btnFindClick();
    void btnRestoreClick();
    void btnExitClick();
    void btnBrowseReplaceClick();
    void btnBrowseFindClick();
    void btnBrowseRestoreClick();
    void lblWebsiteClick();
    void lblEMailClick();
    void btnReplaceNowClick();
    void btnPreviewClick();
    // The results window's "替换选中文件": the Replace of the ticked preview rows' files, with the
    // preview's options, each only while it is as the preview read it.
    void ReplaceCheckedFiles();
    void btnFindNowClick();
    void btnRestoreNowClick();
    void btnUndoLastRunClick();
    void chkKeepLineEndsClick();
    // Either panel's 正则表达式 box: both show the one remembered choice.
    void chkRegexClick(bool checked);

    void EnableCommandButtons();
    void DisableCommandButtons();

    // The command buttons, in the order they are enabled and disabled.
    QList<QPushButton *> CommandButtons() const;
    // The six history fields in the settings file's order.
    quandrel::HistoryCombos HistoryCombos() const;

    // The editor's file-dialog filter, from the drop-down list of cmbFindExtName.
    QString BuildFileDialogFilter() const;
    // The drop-down list of cmbExtName, for the editor's Save As.
    QStringList ReplaceFormatList() const;

signals:
    // The main window was closed: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Mode { Replace, Find, Restore };
    void setMode(Mode mode);
    void browse(const QString &title, QComboBox *field);
    void perform(const quandrel::CommandOutcome &outcome);
    // keepRows: the job replaces the rows of its files in the list (the Replace of a preview's
    // files) instead of a list of its own.
    void launch(const quandrel::LaunchData &launch, bool keepRows = false);
    quandrel::ReplaceFields replaceFields() const;  // the Replace panel's fields
    // What the results pane shows for a row of the job: a preview's change, a Find's lines.
    std::function<QString(const quandrel::ResultRow &)> PreviewSourceFor(const quandrel::JobInputs &inputs) const;
    void jobCompleted();
    void undoRun(const std::string &id);  // asks first, naming the run
    void offerUndo(const std::string &id);  // the results window's 撤销本次替换 takes run id back
    std::string fieldText(const QComboBox *combo) const;
    template <typename Handler>
    void guarded(Handler &&handler);

    void buildTop();
    void buildReplace();
    void buildFind();
    void buildRestore();
    void buildAbout();

    quandrel::UiServices &m_ui;
    const quandrel::CodePage &m_codePage;
    const quandrel::Encodings m_encodings;
    TfrmResult *m_result = nullptr;
    std::unique_ptr<quandrel::Job> m_job;  // the running job, joined at its completion
    std::function<bool()> m_mayEnd;
    std::optional<quandrel::ReplaceFields> m_previewFields;  // of the preview the results window lists
    std::optional<quandrel::FindFields> m_findFields;        // of the last Find started
    std::string m_runId;  // the running (or last) job's journaled run; empty for other jobs
};
