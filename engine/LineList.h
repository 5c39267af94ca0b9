// The line list: how the jobs (and the editor) turn a file into lines and lines back into a
// file. A file is held as one buffer plus the boundaries of its lines, never one string per
// line. Line ends are normalised to CR LF; the first NUL byte ends the data.
// Owned by one thread at a time (a job's worker); no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace quandrel {

class LineList final {
public:
    std::size_t Count() const { return m_lines.size(); }
    bool Empty() const { return m_lines.empty(); }
    std::string_view Line(std::size_t i) const;
    // True when the data last split held a NUL byte (everything from it on was dropped).
    bool HadNul() const { return m_hadNul; }
    // Emptying: removes every line and gives back the memory of a large file.
    void Clear();

private:
    friend void SplitIntoLines(LineList &list, std::string data);
    friend void LoadTextFile(LineList &list, const std::string &path);
    friend const std::string &LineListText(const LineList &list);
    friend std::string TakeLineListText(LineList &list);
    friend void SaveTextFile(const LineList &list, const std::string &path, fs::LinkPolicy links,
                             fs::Durability durability);

    void Split();      // the lines of m_buf
    void Normalize();  // m_buf becomes the text: every line followed by CR LF

    struct Span {
        std::uint32_t start;
        std::uint32_t length;
    };
    // Buffers keep their memory from file to file (up to a limit), so that a job reading many
    // files does not pay for fresh pages each time.
    std::string m_buf;          // the text of the list: every line followed by CR LF
    std::vector<Span> m_lines;  // where each line lies in m_buf
    bool m_hadNul = false;
};

// Replaces the lines of the list by the lines of data (CR LF, lone CR and lone LF each end a
// line; the first NUL ends the data).
void SplitIntoLines(LineList &list, std::string data);

// Replaces the lines by those of the file. Throws quandrel::Error with
// "Cannot open file \"%s\". %s" or "Out of memory"; on error the list keeps its lines.
void LoadTextFile(LineList &list, const std::string &path);

// Every line followed by CR LF. Valid until the list next changes; no copy is made.
const std::string &LineListText(const LineList &list);

// The text of the list, emptying the list: its memory is handed over, not copied. For a job
// that needs the text and not the lines.
std::string TakeLineListText(LineList &list);

// Replaces the lines by those of the text.
void SetLineListText(LineList &list, std::string text);

// Makes the file hold exactly the text of the list. Atomic: the old content stays whole until
// the new one is complete. Throws quandrel::Error with "Cannot create file \"%s\". %s",
// "Stream write error" or "Out of memory".
void SaveTextFile(const LineList &list, const std::string &path, fs::LinkPolicy links = fs::LinkPolicy::Follow,
                  fs::Durability durability = fs::Durability::Flush);

}  // namespace quandrel
