/*
 * Helpers for temporary files: a process-wide test seam object, a check of the temporary-mark
 * extended attribute, and random name suffixes.
 */
#include <sys/random.h>

#include <atomic>
#include <chrono>

#include "platform/FileInternals.h"

namespace quandrel::fs::internal {

TestSeams &Seams()
{
    static TestSeams seams;
    return seams;
}

bool Marked(int fd)
{
    char value[8];
    const ssize_t n = ::fgetxattr(fd, kTempMark, value, sizeof value);
    // True only for an exact match of the mark's value; a missing attribute, or one longer than 8
    // bytes (n is -1), gives false.
    return n == static_cast<ssize_t>(kTempMarkValue.size()) && std::string_view(value, n) == kTempMarkValue;
}

std::string RandomSuffix()
{
    static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTempRandom];
    // When getrandom cannot fill every byte at once, the bytes come from the pid, a counter and
    // the steady clock, rotated a byte at a time.
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<std::uint64_t> counter{0};
        std::uint64_t v = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^ ++counter ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned char &b : bytes) {
            b = static_cast<unsigned char>(v);
            v = v >> 8 | v << 56;
        }
    }
    std::string out;
    for (unsigned char b : bytes)
        out += kChars[b % kChars.size()];
    return out;
}


}  // namespace quandrel::fs::internal
