/*
 * Builds the options frame below the mode panels: an exclusion pattern box and four check boxes,
 * placed in fixed columns when their texts fit. Options() and WholeWord() read the current choices
 * for a job. Load() and Save() move them between the widgets and the [Options] section, under the
 * five keys defined here. The constructor creates every widget these read.
 */
#include "app/SelectionBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "platform/Encoding.h"
#include "platform/Ini.h"
#include "platform/qt/SingleLine.h"

namespace {

// Key names under quandrel::kOptionsSection. Load and Save use the same five, so a choice saved
// under one comes back from the same key.
constexpr const char *kExcludeKey = "Exclude";
constexpr const char *kWholeWordKey = "WholeWord";
constexpr const char *kGitIgnoreKey = "GitIgnore";
constexpr const char *kIncludeVcsKey = "IncludeVcs";
constexpr const char *kNoHiddenKey = "NoHidden";

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text, const QString &tip)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    c->setToolTip(tip);
    // Every box starts at y 37, 17 high and as wide as its text; the constructor sets its x
    // afterwards.
    c->setGeometry(0, 37, 10, 17);
    c->resize(c->sizeHint().width(), 17);
    return c;
}

}  // namespace

TSelectionBox::TSelectionBox(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnlSelection"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);

    lblExclude = new QLabel(QStringLiteral("排除:"), this);
    lblExclude->setObjectName(QStringLiteral("lblExclude"));
    lblExclude->setGeometry(16, 9, 55, 20);
    cmbExclude = new QComboBox(this);
    cmbExclude->setObjectName(QStringLiteral("cmbExclude"));
    quandrel::MakeSingleLine(cmbExclude);
    cmbExclude->setGeometry(79, 7, 385, 24);
    QPalette p = cmbExclude->palette();
    p.setColor(QPalette::Base, Qt::white);
    cmbExclude->setPalette(p);
    for (const char *item : {"build/; node_modules/", "*.min.js; *.map", "bin/; obj/"})
        cmbExclude->addItem(QString::fromUtf8(item));
    // The sample patterns stay in the drop-down only. The field starts empty, so no exclusion
    // applies until one is picked or typed.
    cmbExclude->setEditText(QString());
    cmbExclude->setToolTip(QStringLiteral("不处理的文件和文件夹,用\";\"或\",\"分隔,以\"/\"结尾的只指文件夹,"
                                          "例如 build/; node_modules/; *.min.js"));

    chkWholeWord = checkBox(this, "chkWholeWord", QStringLiteral("全字匹配"),
                            QStringLiteral("只匹配完整的词:前后都不是字母、数字或下划线(替换和查找)"));
    chkGitIgnore = checkBox(this, "chkGitIgnore", QStringLiteral("遵循 .gitignore"),
                            QStringLiteral("跳过 git 忽略的文件(各级 .gitignore、.git/info/exclude 和全局忽略文件)"));
    chkIncludeVcs =
        checkBox(this, "chkIncludeVcs", QStringLiteral("包含版本库文件夹"),
                 QStringLiteral("也进入 .git、.hg、.svn 等版本库文件夹(默认跳过,改写其中文件会损坏版本库)"));
    chkNoHidden =
        checkBox(this, "chkNoHidden", QStringLiteral("跳过隐藏文件"), QStringLiteral("跳过以\".\"开头的文件和文件夹"));
    // Fixed columns, as the panels above have; where the desktop's font draws the texts too wide
    // for them, the boxes share the row with even gaps instead.
    const QList<QCheckBox *> row{chkWholeWord, chkGitIgnore, chkIncludeVcs, chkNoHidden};
    // Example with box widths 100, 130, 120 and 90: the second ends at 124+130+4 = 258, past the
    // column at 252, so fits is false. Then used is 440, and the gap is (476-18-440)/3 = 6, which
    // packs the boxes from x 18.
    const int columns[] = {18, 124, 252, 380}, right = kWidth - 4;
    int used = 0;
    for (QCheckBox *c : row)
        used += c->width();
    const bool fits =
        columns[3] + row.back()->width() <= right && std::all_of(row.begin(), row.end() - 1, [&](QCheckBox *c) {
            return columns[row.indexOf(c)] + c->width() + 4 <= columns[row.indexOf(c) + 1];
        });
    // The gap is at least 2 pixels, whatever the text widths.
    const int gap = std::max(2, (right - columns[0] - used) / int(row.size() - 1));
    for (int i = 0, x = columns[0]; i < row.size(); x += row[i]->width() + gap, ++i)
        row[i]->move(fits ? columns[i] : x, row[i]->y());
    setTabOrder(cmbExclude, chkWholeWord);
    setTabOrder(chkWholeWord, chkGitIgnore);
    setTabOrder(chkGitIgnore, chkIncludeVcs);
    setTabOrder(chkIncludeVcs, chkNoHidden);
}

quandrel::SelectOptions TSelectionBox::Options() const
{
    // Positional initialisation: the order here must match the member order of SelectOptions.
    return quandrel::SelectOptions{cmbExclude->currentText().toStdString(), chkIncludeVcs->isChecked(),
                                   chkGitIgnore->isChecked(), chkNoHidden->isChecked()};
}

bool TSelectionBox::WholeWord() const { return chkWholeWord->isChecked(); }

void TSelectionBox::Load(const std::string &settings)
{
    using quandrel::IniReadValue;
    // An empty or missing value leaves the box as built. Any stored text other than "1" unchecks
    // it.
    const auto flag = [&](const char *key, QCheckBox *box) {
        const std::string v = IniReadValue(settings, quandrel::kOptionsSection, key);
        if (!v.empty())
            box->setChecked(v == "1");
    };
    cmbExclude->setEditText(QString::fromStdString(IniReadValue(settings, quandrel::kOptionsSection, kExcludeKey)));
    flag(kWholeWordKey, chkWholeWord);
    flag(kGitIgnoreKey, chkGitIgnore);
    flag(kIncludeVcsKey, chkIncludeVcs);
    flag(kNoHiddenKey, chkNoHidden);
}

void TSelectionBox::Save(const std::string &settings) const
{
    // Flags are written only as "1" or "0", the two values Load tells apart.
    const auto flag = [](const char *key, const QCheckBox *box) {
        return quandrel::IniEntry{quandrel::kOptionsSection, key, box->isChecked() ? "1" : "0"};
    };
    // All five values go to the file in a single IniWriteValues call, as the histories do.
    quandrel::IniWriteValues(settings,
                             {{quandrel::kOptionsSection, kExcludeKey, cmbExclude->currentText().toStdString()},
                              flag(kWholeWordKey, chkWholeWord),
                              flag(kGitIgnoreKey, chkGitIgnore),
                              flag(kIncludeVcsKey, chkIncludeVcs),
                              flag(kNoHiddenKey, chkNoHidden)});
}
