#include "editor/EditorSearch.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <vector>

namespace quandrel {

namespace {

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c; }

// The jobs' whole-word rule: letters, decimal digits and letter numbers, marks, and connectors
// such as "_".
bool IsWordCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return QChar::isLetter(c);
    }
}

// The code point that ends just before at, and the one that starts at at (0 at the line's ends).
char32_t CodePointBefore(QStringView s, qsizetype at)
{
    if (at <= 0)
        return 0;
    const QChar low = s[at - 1];
    if (low.isLowSurrogate() && at >= 2 && s[at - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(s[at - 2], low);
    return low.unicode();
}

char32_t CodePointAt(QStringView s, qsizetype at)
{
    if (at >= s.size())
        return 0;
    const QChar high = s[at];
    if (high.isHighSurrogate() && at + 1 < s.size() && s[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(high, s[at + 1]);
    return high.unicode();
}

}  // namespace

LineMatcher::LineMatcher(const QString &pattern, SearchRules rules) : m_pattern(pattern), m_rules(rules)
{
    if (!m_rules.matchCase) {
        for (QChar &c : m_pattern)
            c = QChar(AsciiLower(c.unicode()));
    }
}

bool LineMatcher::isWholeWord(QStringView line, qsizetype at) const
{
    return !IsWordCharacter(CodePointBefore(line, at)) && !IsWordCharacter(CodePointAt(line, at + m_pattern.size()));
}

qsizetype LineMatcher::indexIn(QStringView line, qsizetype from) const
{
    // Qt's own search finds candidates in linear time. Its case folding is Unicode's, which
    // takes in every ASCII-only folding and more (K and the Kelvin sign): each candidate is
    // checked with the ASCII rule.
    const Qt::CaseSensitivity cs = m_rules.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (qsizetype at = std::min(from, line.size()); at < line.size(); ++at) {
        at = line.indexOf(m_pattern, at, cs);
        if (at < 0)
            return -1;
        if (!m_rules.matchCase && !equalsFolded(line.mid(at, m_pattern.size())))
            continue;
        if (!m_rules.wholeWord || isWholeWord(line, at))
            return at;
    }
    return -1;
}

bool LineMatcher::equalsFolded(QStringView piece) const
{
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (AsciiLower(piece[i].unicode()) != m_pattern[i].unicode())
            return false;
    }
    return true;
}

int FindInDocument(const QTextDocument &document, const LineMatcher &matcher, int start)
{
    QTextBlock block = document.findBlock(start);
    qsizetype from = start - block.position();
    for (; block.isValid(); block = block.next(), from = 0) {
        const qsizetype at = matcher.indexIn(block.text(), from);
        if (at >= 0)
            return block.position() + int(at);
    }
    return -1;
}

int FindPreviousInDocument(const QTextDocument &document, const LineMatcher &matcher, int end)
{
    QTextBlock block = document.findBlock(end);
    for (qsizetype limit = end - block.position(); block.isValid(); block = block.previous()) {
        const QString text = block.text();
        if (block.position() + text.size() < end)
            limit = text.size();
        qsizetype last = -1;
        for (qsizetype at = matcher.indexIn(text, 0); at >= 0 && at + matcher.size() <= limit;
             at = matcher.indexIn(text, at + 1))
            last = at;
        if (last >= 0)
            return block.position() + int(last);
    }
    return -1;
}

int ReplaceAllInDocument(QTextDocument &document, const LineMatcher &matcher, const QString &replacement)
{
    QTextCursor cursor(&document);
    int caret = -1;
    std::vector<qsizetype> hits;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Each line's text is taken once, before any of its occurrences is replaced; the search
        // goes on after an occurrence, so the replacement text is never searched.
        const QString text = block.text();
        hits.clear();
        for (qsizetype at = matcher.indexIn(text, 0); at >= 0; at = matcher.indexIn(text, at + matcher.size()))
            hits.push_back(at);
        if (hits.empty())
            continue;
        if (caret < 0)
            cursor.beginEditBlock();
        // The line is rewritten in one piece: one edit of the document however many
        // occurrences it holds.
        QString rewritten;
        rewritten.reserve(text.size() + qsizetype(hits.size()) * (replacement.size() - matcher.size()));
        qsizetype copied = 0;
        for (const qsizetype at : hits) {
            rewritten.append(QStringView(text).mid(copied, at - copied));
            rewritten.append(replacement);
            copied = at + matcher.size();
        }
        const qsizetype lastEnd = rewritten.size();
        rewritten.append(QStringView(text).mid(copied));
        const int base = block.position();
        cursor.setPosition(base);
        cursor.setPosition(base + int(text.size()), QTextCursor::KeepAnchor);
        cursor.insertText(rewritten);
        cursor.setPosition(base + int(lastEnd));
        caret = cursor.position();
    }
    if (caret >= 0)
        cursor.endEditBlock();
    return caret;
}

}  // namespace quandrel
