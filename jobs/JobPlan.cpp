/*
 * Decides, per file name, whether a job's count counts it and its walk takes it. The constructor
 * settles the reading once: Restore's fixed ".mvk", a format list handed to NamePatterns, or a
 * single suffix pattern. Counts and Takes then compare each name's lower-cased extension with the
 * stored suffixes.
 */
#include "jobs/JobPlan.h"

#include <algorithm>

#include "common/Fun.h"
#include "platform/FileSystem.h"

namespace quandrel {

namespace {

std::string LowerExtension(std::string_view name)
{
    return AsciiLower(SplitPath(name, fs::kPathStyle, CharRule::SingleByte).ext);
}

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Without(std::string text, std::string_view bytes)
{
    std::erase_if(text, [bytes](char c) { return bytes.find(c) != std::string_view::npos; });
    return text;
}

}  // namespace

// m_none is cleared here, so only a default-constructed filter counts and takes nothing.
FormatFilter::FormatFilter(JobKind kind, std::string_view format, const Encodings &names)
    : m_none(false), m_names(names)
{
    if (kind == JobKind::Restore) {
        m_countSuffix = m_takeSuffix = ".mvk";
        return;
    }
    if (IsPatternList(format)) {
        m_list = std::make_shared<const NamePatterns>(format, NamePatterns::Use::Formats, names);
        m_skipBackups = kind == JobKind::Replace;
        return;
    }
    // Spaces go first, as the command drops them when it checks the format.
    const std::string pattern = AsciiLower(RemoveSpaces(format));
    // Drops the pattern's first byte: "*.txt" gives ".txt", and an empty pattern stays empty.
    m_countSuffix = RightChars(pattern, pattern.empty() ? 0 : pattern.size() - 1);
    if (kind == JobKind::Replace) {
        m_skipBackups = true;
        m_takeAll = pattern == "*.*";
        // "*.t#xt" gives ".txt"; "*.*" gives ".", which m_takeAll makes moot.
        m_takeSuffix = Without(pattern, "*#?");
    } else {
        m_takeSuffix = Without(m_countSuffix, "#?");
        m_takeAll = m_takeSuffix == ".*";
    }
    // Once decoded, both suffixes are UTF-8, and Extension must decode non-ASCII extensions to
    // compare like with like.
    if (!IsAscii(m_countSuffix) || !IsAscii(m_takeSuffix)) {
        m_decoded = true;
        m_countSuffix = AsciiLower(m_names.DecodeName(m_countSuffix));
        m_takeSuffix = AsciiLower(m_names.DecodeName(m_takeSuffix));
    }
}

std::string FormatFilter::Extension(std::string_view name) const
{
    std::string ext = LowerExtension(name);
    // An ASCII extension is the same bytes in every name encoding: only others are decoded.
    if (m_decoded && !IsAscii(ext))
        ext = AsciiLower(m_names.DecodeName(ext));
    return ext;
}

bool FormatFilter::Counts(std::string_view name) const
{
    if (m_list)
        return Takes(name);
    if (m_none)
        return false;
    const std::string ext = Extension(name);
    if (m_skipBackups && ext == ".mvk")
        return false;
    return m_countSuffix == ".*" || ext == m_countSuffix;
}

bool FormatFilter::Takes(std::string_view name) const
{
    // A list compares whole names itself, so only the Replace backup check happens here.
    if (m_list)
        return !(m_skipBackups && AsciiLower(LowerExtension(name)) == ".mvk") && m_list->Takes(name);
    if (m_none)
        return false;
    const std::string ext = Extension(name);
    if (m_skipBackups && ext == ".mvk")
        return false;
    return m_takeAll || ext == m_takeSuffix;
}

}  // namespace quandrel
