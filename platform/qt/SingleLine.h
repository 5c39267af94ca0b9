// Single-line fields: a text pasted, dropped or set into the field keeps only what comes before
// its first line break, as single-line edit controls do elsewhere. So a find or replace text
// never holds CR or LF. UI thread only.
#pragma once

#include <QValidator>

class QComboBox;
class QLineEdit;

namespace quandrel {

// Works on the text after an insertion: the field held no line break before it, so every break
// lies in the inserted piece, which ends at the cursor. The piece is cut at its first break.
class FirstLineValidator final : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

// Makes an editable combo box a plain single-line field: no line breaks, no completion, and
// Enter never adds the text to the drop-down list.
void MakeSingleLine(QComboBox *combo);
void MakeSingleLine(QLineEdit *edit);

}  // namespace quandrel
