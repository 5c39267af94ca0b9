/*
 * MatchedLines runs the matcher over the subject and passes each match's range to a LineCollector.
 * The collector walks the subject one LF-ended line at a time and gathers the marks that fall on
 * the current line. When it moves past a line that has marks, or when Finish is called, it writes
 * that line's text through the show function into FoundLines. The marks are stored as offsets in
 * that shown text. FoundLines keeps every line's text in one string and every mark in one vector,
 * with an Entry per line indexing into both, so each line is built by Begin, any Marks, then End.
 */
#include "engine/MatchedLines.h"

#include <algorithm>
#include <cstring>

namespace quandrel {

namespace {

// Gathers the marks of one line at a time, and makes its shown text when it is left.
class LineCollector final {
public:
    LineCollector(std::string_view subject, const ShowText &show, FoundLines &out)
        : m_s(subject), m_show(show), m_out(out), m_end(EndOf(0))
    { }

    // Marks [from, to) on every line it touches.
    void Add(std::size_t from, std::size_t to)
    {
        MoveTo(from);
        m_marks.emplace_back(from, std::min(to, m_end));
        while (m_end < m_s.size() && to > m_end + 1) {
            MoveTo(m_end + 1);
            m_marks.emplace_back(m_start, std::min(to, m_end));
        }
    }

    void Finish() { Emit(); }

private:
    std::size_t EndOf(std::size_t start) const
    {
        const void *lf = start < m_s.size() ? std::memchr(m_s.data() + start, '\n', m_s.size() - start) : nullptr;
        return lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - m_s.data()) : m_s.size();
    }

    // Makes the line that holds pos the current one; a position at a line's LF is its end.
    void MoveTo(std::size_t pos)
    {
        // A position equal to m_end (the line's LF) stays on this line. The last line has no LF,
        // so m_end == size stops the walk there.
        while (pos > m_end && m_end < m_s.size()) {
            Emit();
            m_start = m_end + 1;
            ++m_number;
            m_end = EndOf(m_start);
        }
    }

    void Emit()
    {
        if (m_marks.empty())
            return;
        std::size_t end = m_end;
        if (end > m_start && m_s[end - 1] == '\r')
            --end;  // part of the line end, as the LF is
        std::string &text = m_out.Begin(m_number);
        const std::size_t lineStart = text.size();
        std::size_t at = m_start;
        for (auto [from, to] : m_marks) {
            // Clamping keeps the marks ordered and inside the line without its end, so a mark that
            // reaches the trailing CR or LF loses those bytes.
            from = std::clamp(from, at, end);
            to = std::clamp(to, from, end);
            m_show(m_s.substr(at, from - at), text);
            // The mark is measured in the shown text, not in the subject, because show may change
            // the byte length (for example, when a legacy file is converted to UTF-8).
            const std::size_t markFrom = text.size() - lineStart;
            m_show(m_s.substr(from, to - from), text);
            m_out.Mark(markFrom, text.size() - lineStart);
            at = to;
        }
        m_show(m_s.substr(at, end - at), text);
        m_out.End();
        m_marks.clear();
    }

    std::string_view m_s;
    const ShowText &m_show;
    FoundLines &m_out;
    // m_end is set in the constructor by EndOf(0), which reads m_s; this works because m_s is
    // declared, and so initialised, first.
    std::size_t m_start = 0, m_end;
    std::int64_t m_number = 1;
    std::vector<std::pair<std::size_t, std::size_t>> m_marks;  // subject positions on the current line
};

}  // namespace

MatchedLine FoundLines::operator[](std::size_t i) const
{
    const Entry &e = m_lines[i];
    return {e.number, std::string_view(m_text).substr(e.textFrom, e.textTo - e.textFrom),
            std::span<const LineMark>(m_marks).subspan(e.markFrom, e.markTo - e.markFrom)};
}

std::string &FoundLines::Begin(std::int64_t number)
{
    // textTo and markTo stay 0 until End fills them in, so operator[] is only valid for lines that
    // have been ended.
    m_lines.push_back({number, m_text.size(), 0, m_marks.size(), 0});
    return m_text;
}

void FoundLines::End()
{
    m_lines.back().textTo = m_text.size();
    m_lines.back().markTo = m_marks.size();
}

void FoundLines::Add(std::int64_t number, std::string_view text, std::initializer_list<LineMark> marks)
{
    Begin(number).append(text);
    for (const LineMark &m : marks)
        Mark(m.first, m.second);
    End();
}

FoundLines MatchedLines(std::string_view subject, const Matcher &matcher, const ShowText &show)
{
    FoundLines lines;
    LineCollector collector(subject, show, lines);
    // Returning true makes the matcher visit every match, and Finish then writes out the last line
    // that has marks.
    matcher.ForEach(subject, [&collector](std::size_t from, std::size_t to) {
        collector.Add(from, to);
        return true;
    });
    collector.Finish();
    return lines;
}

}  // namespace quandrel
