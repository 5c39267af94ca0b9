/*
 * Turns a Replace preview's diff and a Find's matched lines into HTML paragraphs for the preview
 * pane, one per line, each with its number right-justified to six places. PreviewHtml numbers each
 * change's removed and added lines from the change's first old and new line, and AppendBlock pairs
 * them by position. ChangedParts finds the differing middle of each pair, and LineHtml colours the
 * line and marks that middle. CutAround trims any line longer than the width to a window around
 * the marked part, with an ellipsis at each cut end; MatchesHtml uses it for a long line around
 * its first match.
 */
#include "results/PreviewText.h"

#include <QStringList>
#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/UnifiedDiff.h"

namespace quandrel {

namespace {

constexpr QChar kEllipsis(0x2026);
// Same as CutAround's default width. In MatchesHtml, a short line's text after its last match is
// also cut to this many characters.
constexpr qsizetype kShownWidth = 200;

// The text is escaped before it is wrapped, so markup in a file's line shows as text.
QString MarkHtml(const QString &text)
{
    return QStringLiteral("<span style=\"background-color:#ffe08a\">%1</span>").arg(text.toHtmlEscaped());
}

// number is the line's number in the old file for a removed line and in the new file for an added
// line.
struct ShownDiffLine {
    long number = 0;
    QString text;
};

// The differing middle of two lines: they share text before from and after the end.
void ChangedParts(const QString &a, const QString &b, qsizetype &from, qsizetype &toA, qsizetype &toB)
{
    // The suffix scan stops at common - from, so the shared head and tail never overlap. Example:
    // a "cat", b "cart": from stops at 2 ('t' against 'r'), then one shared "t" gives tail 1, so
    // toA is 2 and toB is 3; nothing of a is marked, and "r" of b is.
    const qsizetype common = std::min(a.size(), b.size());
    from = 0;
    while (from < common && a[from] == b[from])
        ++from;
    qsizetype tail = 0;
    while (tail < common - from && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    toA = a.size() - tail;
    toB = b.size() - tail;
}

QString LineHtml(const ShownDiffLine &line, QChar sign, qsizetype from, qsizetype to)
{
    const bool removed = sign == u'-';
    const ShownLine shown = CutAround(line.text, from, to);
    const QString background = removed ? QStringLiteral("#fde8e8") : QStringLiteral("#e6f6e6");
    const QString mark = removed ? QStringLiteral("#f5a3a3") : QStringLiteral("#9fdc9f");
    return QStringLiteral("<p style=\"margin:0; white-space:pre; background-color:%1\">"
                          "<span style=\"color:#808080\">%2 </span>%3 %4"
                          "<span style=\"background-color:%5\">%6</span>%7</p>")
        .arg(background, QString::number(line.number).rightJustified(6), sign,
             shown.text.left(shown.markFrom).toHtmlEscaped(), mark,
             shown.text.mid(shown.markFrom, shown.markTo - shown.markFrom).toHtmlEscaped(),
             shown.text.mid(shown.markTo).toHtmlEscaped());
}

// A run of removed lines and the added lines that follow them: paired line by line, each pair
// marked where it differs; a line without a partner is marked whole.
void AppendBlock(QString &html, const std::vector<ShownDiffLine> &removed, const std::vector<ShownDiffLine> &added)
{
    for (std::size_t i = 0; i < removed.size(); ++i) {
        // A removed line without a partner keeps from 0 and toA at its length, so all of it is
        // marked; toB is not used in this loop.
        qsizetype from = 0, toA = removed[i].text.size(), toB = 0;
        if (i < added.size())
            ChangedParts(removed[i].text, added[i].text, from, toA, toB);
        html += LineHtml(removed[i], u'-', from, toA);
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
        qsizetype from = 0, toA = 0, toB = added[i].text.size();
        if (i < removed.size())
            ChangedParts(removed[i].text, added[i].text, from, toA, toB);
        html += LineHtml(added[i], u'+', from, toB);
    }
}

}  // namespace

ShownLine CutAround(const QString &line, qsizetype from, qsizetype to, qsizetype width)
{
    // to is clamped to at least from, so a reversed range marks nothing.
    from = std::clamp<qsizetype>(from, 0, line.size());
    to = std::clamp<qsizetype>(to, from, line.size());
    if (line.size() <= width)
        return {line, from, to};
    // With width 200 there are 50 characters of context on each side and at most 100 marked. For a
    // 1000-character line with from 500 and to 510: start is 450 and end is 560, so the text is
    // "…" plus 110 characters plus "…", with the mark at 51 to 61.
    const qsizetype context = width / 4;
    const qsizetype markShown = std::min(to - from, width - 2 * context);
    const qsizetype start = std::max<qsizetype>(0, from - context);
    // A change too long to show whole ends the text where its shown part ends.
    const qsizetype after = markShown < to - from ? 0 : context;
    const qsizetype end = std::min(line.size(), from + markShown + after);
    ShownLine shown;
    if (start > 0)
        shown.text += kEllipsis;
    // The leading ellipsis, when present, shifts every index by one.
    shown.markFrom = shown.text.size() + (from - start);
    shown.text += line.mid(start, end - start);
    shown.markTo = shown.markFrom + markShown;
    if (end < line.size())
        shown.text += kEllipsis;
    return shown;
}

QString PreviewHtml(const FileDiff &diff, const Encodings &encodings)
{
    QString html;
    for (const DiffChange &change : DiffChanges(diff)) {
        // Numbers the lines one by one from the change's first line, decoding each line's bytes by
        // DecodeName.
        const auto shown = [&encodings](const std::vector<std::string_view> &lines, long first) {
            std::vector<ShownDiffLine> out;
            for (std::string_view line : lines)
                out.push_back({first++, QString::fromStdString(encodings.DecodeName(line))});
            return out;
        };
        AppendBlock(html, shown(change.removed, change.oldLine), shown(change.added, change.newLine));
    }
    return html;
}

QString MatchesHtml(const FoundLines &lines)
{
    QString html;
    for (const MatchedLine line : lines) {
        const QString text = QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size()));
        // Turns a byte offset in the UTF-8 text into a QString index by decoding the prefix anew
        // on each call.
        const auto at = [&line](std::size_t byte) { return QString::fromUtf8(line.text.data(), byte).size(); };
        QString body;
        // A line without marks takes this branch even when it is long, and is then cut to
        // kShownWidth characters.
        if (text.size() <= kShownWidth || line.marks.empty()) {
            qsizetype done = 0;
            for (auto [from, to] : line.marks) {
                const qsizetype a = at(from), b = at(to);
                body += text.mid(done, a - done).toHtmlEscaped() + MarkHtml(text.mid(a, b - a));
                done = b;
            }
            body += text.mid(done).left(kShownWidth).toHtmlEscaped();
        } else {
            // A long line: around its first match only.
            const ShownLine shown = CutAround(text, at(line.marks.front().first), at(line.marks.front().second));
            body = shown.text.left(shown.markFrom).toHtmlEscaped() +
                   MarkHtml(shown.text.mid(shown.markFrom, shown.markTo - shown.markFrom)) +
                   shown.text.mid(shown.markTo).toHtmlEscaped();
        }
        html += QStringLiteral("<p style=\"margin:0; white-space:pre\"><span style=\"color:#808080\">%1 </span>%2</p>")
                    .arg(QString::number(line.number).rightJustified(6), body);
    }
    return html;
}

}  // namespace quandrel
