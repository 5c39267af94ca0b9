// Morvane: the program entry. Creates the three windows in their fixed order, shows the main
// window and runs until the main window closes.
#include <QApplication>
#include <QCheckBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppIcon.h"
#include "app/FolderDrop.h"
#include "app/StartArguments.h"
#include "app/U_Main.h"
#include "editor/U_ViewFile.h"
#include "platform/CodePage.h"
#include "platform/Encoding.h"
#include "platform/Ini.h"
#include "platform/qt/QtUiServices.h"
#include "results/U_Result.h"

int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "");  // the code page of texts and files is the locale's
    // A write over the file-size limit is then an error reported for that file, not the end of
    // the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // --help and --version print without a window, and so without a display.
    using Kind = quandrel::StartRequest::Kind;
    const Kind early = quandrel::EarlyRequest(std::vector<std::string>(argv + 1, argv + argc));
    if (early != Kind::Window) {
        const std::string text =
            early == Kind::Help ? quandrel::StartHelpText() : std::string("quandrel ") + QUANDREL_VERSION + "\n";
        const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
        if (!written)
            std::perror("quandrel: write error");
        return written ? 0 : 1;
    }
    QApplication app(argc, argv);
    // What is left once Qt has taken its own options.
    const quandrel::StartRequest start = quandrel::ParseStartArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (start.kind == Kind::Refused) {
        std::fprintf(stderr, "quandrel: %s\nTry 'quandrel --help'.\n", start.message.c_str());
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Quandrel"));
    // Lets the desktop match the windows to the installed launcher and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUANDREL_APP_ID));
    QApplication::setWindowIcon(quandrel::QuandrelWindowIcon());
    // The program ends with its main window, whatever other window is open.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own dialogs and buttons speak Chinese like the rest.
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    const quandrel::CodePage codePage = quandrel::CodePage::FromLocale();
    quandrel::QtUiServices ui;

    // Each file is read as UTF-8 or, failing that, in the legacy code page of the settings.
    const quandrel::LegacyChoice legacy = quandrel::LegacyCodePageFromSettings(quandrel::SettingsFilePath());
    const quandrel::Encodings encodings(legacy.page);

    TMainForm MainForm(ui, codePage, encodings);
    TfrmResult frmResult(ui, encodings);
    quandrel::TfrmViewFile frmViewFile(ui, encodings);

    MainForm.SetResultWindow(&frmResult);
    // Ending the program asks about the editor's unsaved text first.
    MainForm.SetEndQuery([&frmViewFile] { return frmViewFile.confirmEnd(); });
    // The editor's file dialogs take their filter and Save As extensions from the main window.
    frmViewFile.setFormatSources([&MainForm] { return MainForm.BuildFileDialogFilter(); },
                                 [&MainForm] { return MainForm.ReplaceFormatList(); });
    // The editor keeps each file's line breaks exactly when the Replace job does.
    frmViewFile.setKeepLineEndsSource([&MainForm] { return MainForm.chkKeepLineEnds->isChecked(); });
    QObject::connect(MainForm.chkKeepLineEnds, &QCheckBox::toggled, &frmViewFile,
                     &quandrel::TfrmViewFile::refreshLineEndsPanel);
    QObject::connect(&frmResult, &TfrmResult::viewFileRequested, &frmViewFile,
                     &quandrel::TfrmViewFile::OpenFromResults);
    // exit, not quit: quit would first ask every window to close, and the results window refuses
    // while a job runs. The results and editor windows end with the main window.
    QObject::connect(&MainForm, &TMainForm::closed, &app, [] { QCoreApplication::exit(0); });

    if (!start.folder.empty())
        quandrel::FillFolderBoxes(MainForm,
                                  QString::fromStdString(codePage.Decode(quandrel::AbsoluteFolder(start.folder))));
    MainForm.show();
    if (!legacy.rejected.empty())
        MainForm.WarnUnknownLegacyCodePage(legacy.rejected);
    const int result = app.exec();
    MainForm.WaitForJob();
    return result;
}
