#include "platform/qt/QtUiServices.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

namespace quandrel {

namespace {

QMessageBox::Icon qtIcon(UiServices::Icon icon)
{
    switch (icon) {
    case UiServices::Icon::Information:
        return QMessageBox::Information;
    case UiServices::Icon::Warning:
        return QMessageBox::Warning;
    case UiServices::Icon::Stop:
        return QMessageBox::Critical;
    case UiServices::Icon::Question:
        return QMessageBox::Question;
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
    QObject::connect(nameEdit, &QLineEdit::textEdited, &dialog, [&typed](const QString &text) { typed = text; });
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

// Qt's font dialog has no text colour: the effects part gains the colour choice of the system
// font dialog, its sixteen colours and, when the current colour is another one, that colour.
QComboBox *AddColorChoice(QFontDialog &dialog, const QColor &current)
{
    QGroupBox *effects = nullptr;
    for (QGroupBox *box : dialog.findChildren<QGroupBox *>()) {
        if (!box->findChildren<QCheckBox *>().isEmpty())
            effects = box;
    }
    if (!effects || !effects->layout())
        return nullptr;
    static const struct {
        const char16_t *name;
        QRgb rgb;
    } kColors[] = {
        {u"黑色", 0x000000},   {u"褐红色", 0x800000}, {u"绿色", 0x008000},   {u"橄榄色", 0x808000},
        {u"深蓝色", 0x000080}, {u"紫色", 0x800080},   {u"深青色", 0x008080}, {u"灰色", 0x808080},
        {u"银色", 0xC0C0C0},   {u"红色", 0xFF0000},   {u"酸橙色", 0x00FF00}, {u"黄色", 0xFFFF00},
        {u"蓝色", 0x0000FF},   {u"紫红色", 0xFF00FF}, {u"水绿色", 0x00FFFF}, {u"白色", 0xFFFFFF},
    };
    auto *combo = new QComboBox(effects);
    combo->setObjectName(QStringLiteral("cmbFontColor"));
    auto addColor = [combo](const QString &name, const QColor &color) {
        QPixmap swatch(16, 12);
        swatch.fill(color);
        combo->addItem(QIcon(swatch), name, color);
    };
    for (const auto &c : kColors)
        addColor(QString::fromUtf16(c.name), QColor(c.rgb));
    int index = combo->findData(current);
    if (index < 0) {
        addColor(QStringLiteral("自定义"), current);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
    auto *label = new QLabel(QStringLiteral("颜色(&C):"), effects);
    label->setBuddy(combo);
    effects->layout()->addWidget(label);
    effects->layout()->addWidget(combo);

    return combo;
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

UiServices::Answer QtUiServices::messageBox(QWidget *owner, const QString &text, const QString &title, Icon icon,
                                            Buttons buttons)
{
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    if (buttons == Buttons::YesNo)
        standard = QMessageBox::Yes | QMessageBox::No;
    else if (buttons == Buttons::YesNoCancel)
        standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QMessageBox box(qtIcon(icon), title, text, standard, owner);
    // Messages quote typed texts and file names: "<b>x" is shown as typed, never as markup.
    box.setTextFormat(Qt::PlainText);
    if (buttons == Buttons::YesNoCancel) {
        // Escape, and closing the box, must never give up the user's text.
        box.setEscapeButton(QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
    }
    const int result = box.exec();
    switch (buttons) {
    case Buttons::Ok:
        return Answer::Ok;
    case Buttons::YesNo:
        return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
    case Buttons::YesNoCancel:
        break;
    }
    if (result == QMessageBox::Yes)
        return Answer::Yes;
    return result == QMessageBox::No ? Answer::No : Answer::Cancel;
}

bool QtUiServices::browseForFolder(QWidget *owner, const QString &title, QString &folder, const QString &startFolder)
{
    folder.clear();
    const QString chosen = QFileDialog::getExistingDirectory(
        owner, title, DialogStartFolder(startFolder), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

std::optional<UiServices::FileChoice> QtUiServices::fileDialog(QWidget *owner, const QString &title,
                                                               const QString &filter, const QString &startFolder,
                                                               bool save, DialogMemory &memory)
{
    QFileDialog dialog(owner, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The editor asks once before it replaces a file, also for a name its default extension
    // completes; the dialog's own question would make it twice.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setFileMode(QFileDialog::AnyFile);  // a typed name is not checked here
    if (!memory.state.isEmpty())
        dialog.restoreState(memory.state);
    // The caller's folder; without one, the folder chosen last; never the working folder.
    dialog.setDirectory(DialogStartFolder(startFolder.isEmpty() ? memory.folder : startFolder));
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

std::optional<UiServices::FileChoice> QtUiServices::openFileDialog(QWidget *owner, const QString &title,
                                                                   const QString &filter, const QString &startFolder)
{
    return fileDialog(owner, title, filter, startFolder, false, m_open);
}

std::optional<UiServices::FileChoice> QtUiServices::saveFileDialog(QWidget *owner, const QString &title,
                                                                   const QString &filter, const QString &startFolder)
{
    return fileDialog(owner, title, filter, startFolder, true, m_save);
}

std::optional<UiServices::FontChoice> QtUiServices::fontDialog(QWidget *owner, const FontChoice &initial)
{
    QFontDialog dialog(initial.font, owner);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    QComboBox *colors = AddColorChoice(dialog, initial.color);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QColor color = colors ? colors->currentData().value<QColor>() : initial.color;
    return FontChoice{dialog.selectedFont(), color};
}

std::optional<QColor> QtUiServices::colorDialog(QWidget *owner, const QColor &initial)
{
    const QColor color = QColorDialog::getColor(initial, owner, QString(), QColorDialog::DontUseNativeDialog);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

void QtUiServices::openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);  // the outcome is ignored
}

}  // namespace quandrel
