#include "engine/MatchedLines.h"

#include <algorithm>
#include <cstring>

namespace quandrel {

namespace {

// Gathers the marks of one line at a time, and makes its shown text when it is left.
class LineCollector final {
public:
    LineCollector(std::string_view subject, const ShowText &show, std::vector<MatchedLine> &out)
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
        MatchedLine line;
        line.number = m_number;
        std::size_t at = m_start;
        for (auto [from, to] : m_marks) {
            from = std::clamp(from, at, end);
            to = std::clamp(to, from, end);
            line.text += m_show(m_s.substr(at, from - at));
            const std::size_t markFrom = line.text.size();
            line.text += m_show(m_s.substr(from, to - from));
            line.marks.emplace_back(markFrom, line.text.size());
            at = to;
        }
        line.text += m_show(m_s.substr(at, end - at));
        m_out.push_back(std::move(line));
        m_marks.clear();
    }

    std::string_view m_s;
    const ShowText &m_show;
    std::vector<MatchedLine> &m_out;
    std::size_t m_start = 0, m_end;
    std::int64_t m_number = 1;
    std::vector<std::pair<std::size_t, std::size_t>> m_marks;  // subject positions on the current line
};

}  // namespace

std::vector<MatchedLine> MatchedLines(std::string_view subject, const Matcher &matcher, const ShowText &show)
{
    std::vector<MatchedLine> lines;
    LineCollector collector(subject, show, lines);
    matcher.ForEach(subject, [&collector](std::size_t from, std::size_t to) {
        collector.Add(from, to);
        return true;
    });
    collector.Finish();
    return lines;
}

}  // namespace quandrel
