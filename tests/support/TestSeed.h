// One seed for every random schedule in the suite (kill moments, delays), so that a failure
// seen once can be replayed: each test that draws from it prints the seed, and
// QUANDREL_TEST_SEED=N in the environment runs the same schedule again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace quandrel::test {

inline std::uint64_t TestSeed()
{
    static const std::uint64_t seed = [] {
        if (const char *given = std::getenv("QUANDREL_TEST_SEED"); given && *given)
            return static_cast<std::uint64_t>(std::strtoull(given, nullptr, 0));
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) | device();
    }();
    return seed;
}

// What to put in front of a failure message, and what to set to replay it.
inline std::string SeedNote() { return "QUANDREL_TEST_SEED=" + std::to_string(TestSeed()); }

// A generator for one test: the suite's seed mixed with the test's own name, so that adding a
// test does not shift another's schedule. The seed is printed once, for the log of a failure.
inline std::mt19937_64 SeededRandom(const std::string &test)
{
    std::printf("%s (random schedule of %s)\n", SeedNote().c_str(), test.c_str());
    std::fflush(stdout);
    std::seed_seq seq{static_cast<std::uint32_t>(TestSeed()), static_cast<std::uint32_t>(TestSeed() >> 32),
                      static_cast<std::uint32_t>(std::hash<std::string>{}(test))};
    return std::mt19937_64(seq);
}

}  // namespace quandrel::test
