// The settings-file reader on arbitrary bytes: never a crash, values within their rules, and a
// value written into any file reads back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/Ini.h"

using namespace quandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::string path = [] {
        std::string dir = "/tmp/quandrel-fuzz-ini-XXXXXX";
        if (!::mkdtemp(dir.data()))
            std::abort();
        return dir + "/Morvane.ini";
    }();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    static const char *sections[] = {"Morvane", "ReplacePath", "a", "", "FindContent"};
    static const char *keys[] = {"Software", "ReplacePath1", "k", "", "FINDCONTENT8"};
    for (const char *section : sections) {
        for (const char *key : keys) {
            const std::string value = IniReadValue(path, section, key);
            // Blanks inside a pair of quotes stay, so only the length and the line are checked.
            if (value.size() > 2047 || value.find_first_of("\r\n") != std::string::npos)
                std::abort();
        }
    }
    if (IniWriteValue(path, "Fuzz", "Key", "v123") && IniReadValue(path, "fuzz", "KEY") != "v123")
        std::abort();
    return 0;
}
