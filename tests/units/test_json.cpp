// SPDX-License-Identifier: MIT
// The JSON writer: names from files and decoders stay one valid line whatever they hold.
#include <gtest/gtest.h>

#include "common/Json.h"

namespace vantix::test {
namespace {

TEST(Json, StringsEscapeControlsAndKeepUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"CLK", R"("CLK")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"line\nfeed\ttab\r\x1B[2J", R"("line\u000Afeed\u0009tab\u000D\u001B[2J")"},
        {"del\x7F", R"("del\u007F")"},
        {"c1\xC2\x85", R"("c1\u0085")"},  // NEL, a C1 control in UTF-8
        {"クロック", "\"クロック\""},     // Japanese kept as UTF-8
        {"µs é €", "\"µs é €\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // beyond the BMP
        {"bad\xFF", R"("bad\uFFFD")"},                 // not UTF-8 at all
        {"cut\xE3\x82", R"("cut\uFFFD\uFFFD")"},       // a sequence cut short
        {"\xC0\xAF", R"("\uFFFD\uFFFD")"},             // overlong
        {"\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},   // a surrogate
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(json::quoted(text), expected) << text;
}

TEST(Json, ObjectsKeepTheirFieldOrder) {
    EXPECT_EQ(json::Object().text(), "{}");
    const std::string line = json::Object()
                                 .field("name", "CH\x01")
                                 .field("count", int64_t{-3})
                                 .field("rate", uint64_t{200'000'000})
                                 .field("texts", std::vector<std::string>{"H", "e\n"})
                                 .field("none", std::vector<std::string>{})
                                 .null("mode")
                                 .text();
    EXPECT_EQ(
        line,
        R"({"name":"CH\u0001","count":-3,"rate":200000000,"texts":["H","e\u000A"],"none":[],"mode":null})");
}

}  // namespace
}  // namespace vantix::test
