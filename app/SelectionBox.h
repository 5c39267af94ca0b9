// The main window's added options area: which files the jobs take beyond the format (排除,
// version-control folders, .gitignore, hidden names) and whole words. One set of choices for
// the three modes, remembered in the settings file's [Options] section.
#pragma once

#include <QFrame>
#include <string>

#include "jobs/Selection.h"

class QCheckBox;
class QComboBox;
class QLabel;

class TSelectionBox final : public QFrame {
    Q_OBJECT
public:
    explicit TSelectionBox(QWidget *parent);

    QLabel *lblExclude;
    QComboBox *cmbExclude;  // name patterns to pass over, "build/; node_modules/"
    QCheckBox *chkWholeWord, *chkGitIgnore, *chkIncludeVcs, *chkNoHidden;

    // The exclusion list in UTF-8, as typed.
    quandrel::SelectOptions Options() const;
    bool WholeWord() const;

    // From and into the settings file (a missing key leaves the default).
    void Load(const std::string &settings);
    void Save(const std::string &settings) const;

    static constexpr int kWidth = 480, kHeight = 62;
};
