#include "platform/qt/QtUiServices.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLineEdit>
#include <QTimer>
#include <QMessageBox>

namespace quandrel {

namespace {

QMessageBox::Icon qtIcon(UiServices::Icon icon)
{
    switch (icon) {
    case UiServices::Icon::Information: return QMessageBox::Information;
    case UiServices::Icon::Warning: return QMessageBox::Warning;
    case UiServices::Icon::Stop: return QMessageBox::Critical;
    case UiServices::Icon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Qt's save dialog rewrites the extension of the typed name to that of a newly chosen filter
// entry (notes.htm becomes notes.txt), so that another file would be written, and replaced
// without a question. The name the user typed or picked is put back after each such change.
void KeepTypedName(QFileDialog &dialog, QString &typed)
{
    auto *nameEdit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!nameEdit)
        return;
    typed = nameEdit->text();
    QObject::connect(nameEdit, &QLineEdit::textEdited, &dialog,
                     [&typed](const QString &text) { typed = text; });
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [&typed](const QString &path) {
        const QFileInfo info(path);
        if (info.isFile())
            typed = info.fileName();
    });
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&typed, nameEdit] {
        // After the dialog's own handling of the new entry, whichever order they run in.
        QTimer::singleShot(0, nameEdit, [&typed, nameEdit] {
            if (!typed.isEmpty() && nameEdit->text() != typed)
                nameEdit->setText(typed);
        });
    });
}

}  // namespace

QStringList QtNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            p = p.trimmed();
            if (p == QStringLiteral("*.*"))
                p = QStringLiteral("*");
        }
        out << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return out;
}

UiServices::Answer QtUiServices::messageBox(QWidget *owner, const QString &text,
                                            const QString &title, Icon icon, Buttons buttons)
{
    QMessageBox box(qtIcon(icon), title, text,
                    buttons == Buttons::Ok ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::No),
                    owner);
    const int result = box.exec();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

bool QtUiServices::browseForFolder(QWidget *owner, const QString &title, QString &folder)
{
    folder.clear();
    const QString chosen = QFileDialog::getExistingDirectory(
        owner, title, QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

std::optional<UiServices::FileChoice> QtUiServices::fileDialog(QWidget *owner, const QString &title,
                                                               const QString &filter, bool save,
                                                               DialogMemory &memory)
{
    QFileDialog dialog(owner, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A chosen name that exists is confirmed by the dialog itself before it is replaced.
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);             // a typed name is not checked here
    if (!memory.state.isEmpty())
        dialog.restoreState(memory.state);
    if (!memory.folder.isEmpty())
        dialog.setDirectory(memory.folder);
    const QStringList filters = QtNameFilters(filter);
    dialog.setNameFilters(filters);
    if (memory.filterIndex >= 0 && memory.filterIndex < filters.size())
        dialog.selectNameFilter(filters[memory.filterIndex]);
    if (!memory.fileName.isEmpty())
        dialog.selectFile(memory.fileName);
    QString typed;  // the name as the user gave it, which a change of the filter entry keeps
    if (save)
        KeepTypedName(dialog, typed);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;

    const QString path = dialog.selectedFiles().constFirst();
    const int index = std::max<int>(0, filters.indexOf(dialog.selectedNameFilter()));
    memory.state = dialog.saveState();
    memory.folder = QFileInfo(path).absolutePath();
    memory.fileName = QFileInfo(path).fileName();
    memory.filterIndex = index;
    return FileChoice{path, index + 1};
}

std::optional<UiServices::FileChoice> QtUiServices::openFileDialog(QWidget *owner,
                                                                   const QString &title,
                                                                   const QString &filter)
{
    return fileDialog(owner, title, filter, false, m_open);
}

std::optional<UiServices::FileChoice> QtUiServices::saveFileDialog(QWidget *owner,
                                                                   const QString &title,
                                                                   const QString &filter)
{
    return fileDialog(owner, title, filter, true, m_save);
}

std::optional<UiServices::FontChoice> QtUiServices::fontDialog(QWidget *owner,
                                                               const FontChoice &initial)
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial.font, owner, QString(),
                                            QFontDialog::DontUseNativeDialog);
    if (!ok)
        return std::nullopt;
    // Qt's font dialog offers no text colour: the colour stays as it was.
    return FontChoice{font, initial.color};
}

std::optional<QColor> QtUiServices::colorDialog(QWidget *owner, const QColor &initial)
{
    const QColor color = QColorDialog::getColor(initial, owner, QString(),
                                                QColorDialog::DontUseNativeDialog);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

void QtUiServices::openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);  // the outcome is ignored
}

}  // namespace quandrel
