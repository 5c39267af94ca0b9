#include "cli/Printing.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>

#include "cli/ShortOptions.h"
#include "engine/UnifiedDiff.h"

namespace quandrel::cli {

std::string HexBytes(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string JsonString(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

namespace {


std::string DateText(const std::optional<std::int64_t> &t)
{
    if (!t)
        return {};
    std::time_t tt = static_cast<std::time_t>(*t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}


}  // namespace

// Standard output with its own buffer, so that which rows reached the reader is known exactly:
// rows are written in pieces of up to 64 KiB (each row at once on a terminal).
class RowOutput final {
public:
    RowOutput() : m_lineByLine(::isatty(STDOUT_FILENO) == 1) { }

    // False once a write has failed; nothing is written after that.
    bool Put(std::string_view line, bool failedRow)
    {
        if (m_error != 0)
            return false;
        m_pending.append(line);
        if (failedRow)
            m_failureEnds.push_back(m_pending.size());
        return (!m_lineByLine && m_pending.size() < kPiece) || Flush();
    }
    bool Flush()
    {
        if (m_error != 0)
            return false;
        std::size_t done = 0;
        while (done < m_pending.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, m_pending.data() + done, m_pending.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // A piece cut short by a reader that went still gave it every row written whole.
        for (const std::size_t end : m_failureEnds)
            m_writtenFailures += end <= done ? 1 : 0;
        m_failureEnds.clear();
        m_pending.clear();
        return m_error == 0;
    }
    // What is pending, then bytes straight out, allocating nothing: a row when memory has run out.
    bool WriteNow(std::string_view bytes)
    {
        if (!Flush())
            return false;
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    int Error() const { return m_error; }                              // errno of the failed write, 0 if none
    std::size_t WrittenFailures() const { return m_writtenFailures; }  // failed rows the reader got

private:
    static constexpr std::size_t kPiece = 64u << 10;
    const bool m_lineByLine;
    std::string m_pending;
    std::vector<std::size_t> m_failureEnds;  // where each failed row in m_pending ends
    std::size_t m_writtenFailures = 0;
    int m_error = 0;
};

// A text column of the tab-separated rows. Tabs, line breaks and backslashes are written as
// \t, \n, \r and \\ (as git ls-files writes names), so every row stays one line of eight
// columns and a name can be read back exactly. Done on UTF-8, where these bytes are always
// characters of their own (in GBK or Big5 a backslash byte may end a Chinese character).
std::string EscapedColumn(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

PrintingEvents::PrintingEvents(const Encodings &names, const CodePage &outPage, bool json, ClosedPipe closedPipe)
    : m_job(names), m_out(outPage), m_json(json), m_closedPipe(closedPipe), m_output(std::make_unique<RowOutput>())
{ }

PrintingEvents::~PrintingEvents() = default;

void PrintingEvents::addRow(ResultRow row)
{
    m_rows.push_back(std::move(row));
    const ResultRow &r = m_rows.back();
    if (!r.success && (m_diffs || m_pathSeparator || (m_lines && !m_json))) {
        std::cerr << "quandrel-cli: " << Line(m_rows.size() - 1);
    } else if (m_pathSeparator) {
        if (!m_outputFailed && !m_output->Put(r.truePath + *m_pathSeparator, false))
            OutputFailed();
    } else if (m_lines && !m_json) {
        if (!m_outputFailed && !PrintFoundLines(r))
            OutputFailed();
    } else if (!m_diffs) {
        Print(m_rows.size() - 1);
    }
    m_found = FoundLines();
    m_diff = {};
}

void PrintingEvents::previewed(FileDiff diff)
{
    if (!m_diffs)
        m_diff = std::move(diff);  // its changes go into the JSON row
    else if (!m_outputFailed && !m_output->Put(UnifiedText(diff), false))
        OutputFailed();
}

void PrintingEvents::foundLines(FoundLines lines) { m_found = std::move(lines); }

bool PrintingEvents::PrintFoundLines(const ResultRow &row)
{
    const std::string path = m_job.DecodeName(row.truePath);
    if (m_found.empty())
        return row.remark.empty() || m_output->Put(path + ": binary file matches\n", false);
    std::string out;
    for (const MatchedLine line : m_found) {
        out = LinesRow(path, line.number, line.text, line.marks, m_colour);
        if (!m_output->Put(out, false))  // one line at a time reaches a terminal whole
            return false;
    }
    return true;
}

// The lines or changes of the row being added, as JSON members.
std::string PrintingEvents::TakeExtra()
{
    std::string extra;
    if (!m_found.empty()) {
        extra = ",\"lines\":[";
        for (const MatchedLine line : m_found)
            extra += (extra.back() == '[' ? "" : ",") + std::string("{\"line\":") + std::to_string(line.number) +
                     ",\"text\":" + JsonString(line.text) + "}";
        extra += "]";
    }
    if (!m_diff.empty()) {
        extra += ",\"changes\":[";
        const auto joined = [this](const std::vector<std::string_view> &lines) {
            std::string text;
            for (std::size_t i = 0; i < lines.size(); ++i)
                text += (i == 0 ? "" : "\n") + m_job.DecodeName(lines[i]);
            return text;
        };
        bool first = true;
        for (const DiffChange &change : DiffChanges(m_diff)) {
            // Line by line where as many lines came as went, the usual case; else as one block.
            const bool paired = change.removed.size() == change.added.size();
            const std::size_t parts = paired ? change.removed.size() : 1;
            for (std::size_t i = 0; i < parts; ++i) {
                const auto side = [&](const std::vector<std::string_view> &lines) {
                    return paired ? m_job.DecodeName(lines[i]) : joined(lines);
                };
                extra += (first ? "" : ",") + std::string("{\"line\":") +
                         std::to_string(change.oldLine + static_cast<long>(i)) +
                         ",\"before\":" + JsonString(side(change.removed)) +
                         ",\"after\":" + JsonString(side(change.added)) + "}";
                first = false;
            }
        }
        extra += "]";
    }
    return extra;
}

void PrintingEvents::changeRow(RowChange change)
{
    if (change.row < 0 || static_cast<std::size_t>(change.row) >= m_rows.size())
        return;
    ResultRow &row = m_rows[static_cast<std::size_t>(change.row)];
    row.success = change.success;
    row.remark = std::move(change.remark);
    Print(static_cast<std::size_t>(change.row));
}

void PrintingEvents::completed()
{
    if (!m_outputFailed && !m_output->Flush())
        OutputFailed();
}

void PrintingEvents::Reserve(std::size_t rows)
{
    try {
        m_rows.reserve(rows);
    } catch (const std::bad_alloc &) {
    }
}

std::size_t PrintingEvents::Failures() const
{
    std::size_t n = 0;
    for (const ResultRow &r : m_rows)
        n += r.success ? 0 : 1;
    return n;
}

// A name or remark for display: UTF-8 for JSON, else an escaped column in the locale's set.
std::string PrintingEvents::Out(std::string_view jobBytes) const
{
    const std::string utf8 = m_job.DecodeName(jobBytes);
    if (m_json)
        return utf8;
    const std::string column = EscapedColumn(utf8);
    if (auto bytes = m_out.Encode(column))
        return *bytes;
    return column;
}

std::string PrintingEvents::Line(std::size_t index, const std::string &extra) const
{
    const ResultRow &r = m_rows[index];
    const std::string status = r.pending ? "待替换" : r.success ? "完成" : "失败";
    if (m_json) {
        return "{\"number\":" + std::to_string(index + 1) + ",\"status\":" + JsonString(status) +
               ",\"success\":" + (r.success ? "true" : "false") + ",\"name\":" + JsonString(Out(r.fileName)) +
               ",\"extension\":" + JsonString(Out(r.extension)) + ",\"folder\":" + JsonString(Out(r.folder)) +
               ",\"date\":" + JsonString(DateText(r.lastWrite)) + ",\"remark\":" + JsonString(Out(r.remark)) +
               ",\"path\":" + JsonString(Out(r.truePath)) + ",\"encoding\":" + JsonString(r.encoding) +
               (r.count ? ",\"count\":" + std::to_string(*r.count) : std::string()) + extra + ",\"path_hex\":\"" +
               HexBytes(r.truePath) + "\"}\n";
    }
    const std::string statusOut = m_out.Encode(status).value_or(r.success ? "OK" : "FAILED");
    return std::to_string(index + 1) + "\t" + statusOut + "\t" + Out(r.fileName) + "\t" + Out(r.extension) + "\t" +
           Out(r.folder) + "\t" + DateText(r.lastWrite) + "\t" + Out(r.remark) + "\t" + Out(r.truePath) +
           (m_counts ? "\t" + (r.count ? std::to_string(*r.count) : std::string()) : std::string()) + "\n";
}

void PrintingEvents::Print(std::size_t index)
{
    bool written = true;
    try {
        const std::string extra = m_json ? TakeExtra() : std::string();
        written = m_outputFailed || m_output->Put(Line(index, extra), !m_rows[index].success);
    } catch (const std::bad_alloc &) {
        written = PrintBare(m_rows[index], index + 1);
    }
    if (!written)
        OutputFailed();
}

// A row printed when there is no memory to lay it out: its columns as the job gave them
// (file-name bytes, the status in UTF-8), written straight out.
bool PrintingEvents::PrintBare(const ResultRow &r, std::size_t number)
{
    char head[48];
    const int n = std::snprintf(head, sizeof head, "%zu\t%s\t", number,
                                r.pending   ? "待替换"
                                : r.success ? "完成"
                                            : "失败");
    bool ok = m_output->WriteNow(std::string_view(head, n > 0 ? static_cast<std::size_t>(n) : 0));
    for (const std::string *column : {&r.fileName, &r.extension, &r.folder})
        ok = ok && m_output->WriteNow(*column) && m_output->WriteNow("\t");
    ok = ok && m_output->WriteNow("\t") && m_output->WriteNow(r.remark) && m_output->WriteNow("\t");
    return ok && m_output->WriteNow(r.truePath) && m_output->WriteNow("\n");
}

void PrintingEvents::OutputFailed()
{
    if (m_output->Error() == EPIPE && m_closedPipe == ClosedPipe::Stop) {
        // Nobody reads on: end quietly, by what the reader got. The job only reads files, so
        // ending the process here leaves nothing half done.
        std::_Exit(m_output->WrittenFailures() == 0 ? 0 : 2);
    }
    // A closed output is no request to stop: the job goes on, printing stops, and the run ends
    // with status 3.
    m_outputFailed = true;
    std::cerr << "quandrel-cli: standard output failed (" << std::strerror(m_output->Error())
              << "); the job goes on to its end without printing\n";
}

}  // namespace quandrel::cli
