#include "platform/qt/SingleLine.h"

#include <QComboBox>
#include <QLineEdit>

namespace quandrel {

namespace {
qsizetype firstBreak(const QString &text, qsizetype from = 0)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n')
            return i;
    }
    return -1;
}
}  // namespace

QValidator::State FirstLineValidator::validate(QString &input, int &pos) const
{
    const qsizetype cut = firstBreak(input);
    if (cut < 0)
        return Acceptable;
    // The inserted piece ends at the cursor; what follows the cursor was there before.
    const qsizetype end = pos > cut ? pos : input.size();
    input.remove(cut, end - cut);
    // A break after the cursor cannot come from the field itself; cut there too to be sure.
    const qsizetype rest = firstBreak(input, cut);
    if (rest >= 0)
        input.truncate(rest);
    pos = static_cast<int>(std::min<qsizetype>(cut, input.size()));
    return Acceptable;
}

void MakeSingleLine(QLineEdit *edit) { edit->setValidator(new FirstLineValidator(edit)); }

void MakeSingleLine(QComboBox *combo)
{
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->setValidator(new FirstLineValidator(combo));
}

}  // namespace quandrel
