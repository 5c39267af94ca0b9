// The lines that hold matches, as Find shows them (quandrel-cli find --lines, the results pane):
// each with its number, its text for display and where the matches lie in that text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Matcher.h"

namespace quandrel {

// A matched part of a line's text, as [from, to) byte offsets; an empty match is empty.
using LineMark = std::pair<std::size_t, std::size_t>;

// One line, as a view into the FoundLines that hold it.
struct MatchedLine {
    std::int64_t number = 0;      // the first line is 1
    std::string_view text;        // UTF-8, without its line end (LF, or CR LF)
    std::span<const LineMark> marks;  // in order
};

// The matched lines of one file, kept in three blocks rather than a string and a list per line:
// a file may have hundreds of thousands of them.
class FoundLines final {
public:
    std::size_t size() const { return m_lines.size(); }
    bool empty() const { return m_lines.empty(); }
    MatchedLine operator[](std::size_t i) const;

    class Iterator {
    public:
        Iterator(const FoundLines &lines, std::size_t i) : m_lines(&lines), m_i(i) { }
        MatchedLine operator*() const { return (*m_lines)[m_i]; }
        Iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return m_i != other.m_i; }

    private:
        const FoundLines *m_lines;
        std::size_t m_i;
    };
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, size()}; }

    // Building: a line's text is appended to Text() between Begin and End, its marks as offsets
    // from the line's start.
    std::string &Begin(std::int64_t number);
    void Mark(std::size_t from, std::size_t to) { m_marks.emplace_back(from, to); }
    void End();
    void Add(std::int64_t number, std::string_view text, std::initializer_list<LineMark> marks);

private:
    struct Entry {
        std::int64_t number;
        std::size_t textFrom, textTo, markFrom, markTo;
    };
    std::string m_text;
    std::vector<Entry> m_lines;
    std::vector<LineMark> m_marks;
};

// Appends bytes of a subject to out as UTF-8 for display. It is given whole characters only: a
// line's text between the ends of its matches.
using ShowText = std::function<void(std::string_view bytes, std::string &out)>;

// Every line of subject (lines end at LF) that a match of matcher touches, in order; a match
// that spans line breaks marks its part of each line. Throws what the matcher throws.
FoundLines MatchedLines(std::string_view subject, const Matcher &matcher, const ShowText &show);

}  // namespace quandrel
