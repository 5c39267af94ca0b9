// The editor's own text search: Find Next and Replace All run on each line's text, taken once,
// with exact character comparison (a no-break space is not a space), ASCII letters alone folded
// when case is ignored, and a whole word bounded by characters that are no word characters, as
// the jobs' whole words are (letters, digits, marks and "_"; Chinese characters are letters). A match never crosses a line end.
// The cost grows linearly with the text. UI thread only.
#pragma once

#include <QString>
#include <QStringView>

class QTextDocument;

namespace quandrel {

struct SearchRules {
    bool matchCase = false;
    bool wholeWord = false;
};

// The occurrences of one non-empty find text in lines of text.
class LineMatcher final {
public:
    LineMatcher(const QString &pattern, SearchRules rules);
    LineMatcher(const LineMatcher &) = delete;
    LineMatcher &operator=(const LineMatcher &) = delete;

    qsizetype size() const { return m_pattern.size(); }
    // The first occurrence in line at or after from, -1 when there is none.
    qsizetype indexIn(QStringView line, qsizetype from) const;

private:
    bool isWholeWord(QStringView line, qsizetype at) const;
    bool equalsFolded(QStringView piece) const;

    QString m_pattern;  // ASCII-lowered when case is ignored
    SearchRules m_rules;
};

// The first occurrence in the document at or after position start, -1 when there is none.
int FindInDocument(const QTextDocument &document, const LineMatcher &matcher, int start);

// The last occurrence that ends at or before position end, -1 when there is none.
int FindPreviousInDocument(const QTextDocument &document, const LineMatcher &matcher, int end);

// Every occurrence from the start of the document, each search going on right after the
// previous one, replaced by replacement in one edit block (one undo step). The caret position
// after the last replacement, or -1 when nothing was found (the document is then unchanged).
int ReplaceAllInDocument(QTextDocument &document, const LineMatcher &matcher, const QString &replacement);

}  // namespace quandrel
