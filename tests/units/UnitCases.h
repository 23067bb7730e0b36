// SPDX-License-Identifier: MIT
// One table of times and one of frequencies that every parser in the tree must read alike.
#pragma once

#include <cstdint>
#include <optional>

namespace vantix::test {

struct TimeCase {
    const char* text;
    std::optional<int64_t> ns;
};

inline constexpr TimeCase kTimeCases[] = {
    {"5ns", 5},
    {"5 nS", 5},
    {"1µs", 1000},         // the micro sign, U+00B5
    {"1\xCE\xBCs", 1000},  // the Greek letter mu, U+03BC
    {"1 us", 1000},
    {"1US", 1000},
    {"1 \xC2\xB5S", 1000},
    {"2.5ms", 2'500'000},
    {".5us", 500},
    {"1s", 1'000'000'000},
    {" 7 us ", 7000},
    {"9223372036s", 9'223'372'036'000'000'000},
    {"1.5ns", std::nullopt},        // finer than a nanosecond
    {"9223372037s", std::nullopt},  // beyond 64 bits
    {"5", std::nullopt},            // a time needs its unit
    {"ms", std::nullopt},
    {"", std::nullopt},
    {"5 parsecs", std::nullopt},
    {"-1us", std::nullopt},
    {"1e3ns", std::nullopt},
    {"1 u s", std::nullopt},
    {"1..5us", std::nullopt},
};

struct RateCase {
    const char* text;
    std::optional<uint64_t> hz;
};

inline constexpr RateCase kRateCases[] = {
    {"2.5MHz", 2'500'000},     {"2.5 mhz", 2'500'000},
    {"200 MHz", 200'000'000},  {"400 KHZ", 400'000},
    {"10k", 10'000},           {"2M", 2'000'000},
    {"1.5GHz", 1'500'000'000}, {"40 Hz", 40},
    {"1000000", 1'000'000},    {" 5 Hz ", 5},
    {"0.5 kHz", 500},          {".5 kHz", 500},
    {"1.0000 MHz", 1'000'000}, {"1.5 Hz", std::nullopt},  // finer than a hertz
    {"", std::nullopt},        {"MHz", std::nullopt},
    {"5 MHzz", std::nullopt},  {"-1 Hz", std::nullopt},
    {"5 THz", std::nullopt},   {"99999999999999999999", std::nullopt},
};

}  // namespace vantix::test
