// The line list's split and text against a literal reference of the line rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/LineList.h"

using namespace quandrel;

namespace {

std::vector<std::string> ReferenceLines(const std::string &data)
{
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < data.size() && data[i] != '\0') {
        std::size_t j = i;
        while (j < data.size() && data[j] != '\r' && data[j] != '\n' && data[j] != '\0')
            ++j;
        lines.push_back(data.substr(i, j - i));
        i = j;
        if (i < data.size() && data[i] == '\r')
            ++i;
        if (i < data.size() && data[i] == '\n' && (i == 0 || data[i - 1] == '\r' || data[i] == '\n')) {
            // After a CR, an LF belongs to the same line end; a line ended by LF steps over it here.
            ++i;
        }
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> expected = ReferenceLines(bytes);
    LineList list;
    SplitIntoLines(list, bytes);
    if (list.Count() != expected.size())
        std::abort();
    std::string text;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (list.Line(i) != expected[i])
            std::abort();
        text += expected[i] + "\r\n";
    }
    if (LineListText(list) != text)
        std::abort();
    if (list.HadNul() != (bytes.find('\0') != std::string::npos))
        std::abort();
    // The same from a buffer with room to spare, which is made into the text in place.
    std::string roomy;
    roomy.reserve(2 * size + 2);
    roomy.assign(bytes);
    LineList inPlace;
    SplitIntoLines(inPlace, std::move(roomy));
    if (LineListText(inPlace) != text || inPlace.Count() != expected.size())
        std::abort();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (inPlace.Line(i) != expected[i])
            std::abort();
    }
    // The text splits back into the same lines and gives the same text again.
    SetLineListText(list, text);
    if (list.Count() != expected.size() || LineListText(list) != text)
        std::abort();
    if (TakeLineListText(list) != text || !list.Empty())
        std::abort();
    return 0;
}
