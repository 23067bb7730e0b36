// SPDX-License-Identifier: MIT
// Building patterns from --signal texts for the tests.
#pragma once

#include <gtest/gtest.h>

#include "pattern/Builder.h"
#include "pattern/SignalText.h"

namespace vantix::pattern::test {

// A text that does not parse fails the test without ending it. The empty Source returned then
// keeps the caller from reading a missing value.
inline Source signal(const std::string& text) {
    std::string error;
    auto s = parseSignal(text, &error);
    EXPECT_TRUE(s.has_value()) << text << ": " << error;
    return s.value_or(Source{});
}

inline Request request(std::vector<std::string> signals, int64_t intervalNs = 0,
                       GeneratorShape generator = {8, 32768, false, "generator 1"}) {
    Request q;
    // Sources keep the order of the texts.
    for (const auto& s : signals) q.sources.push_back(signal(s));
    q.intervalNs = intervalNs;
    q.generator = generator;
    return q;
}

// A failed build is reported with its error and yields an empty Pattern.
inline Pattern built(const Request& q) {
    BuildResult r = build(q);
    EXPECT_TRUE(r.pattern.has_value()) << r.error;
    return r.pattern.value_or(Pattern{});
}

}  // namespace vantix::pattern::test
