// SPDX-License-Identifier: MIT
// parseCircuit against a plain line-by-line reading of the .ttf format, on random, malformed and
// mutated files, each parsed from a buffer of exactly its size so a read past the end shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wire/CircuitFile.h"
#include "tests/support/CircuitReference.h"

namespace vantix::wire {
namespace {

// The format read the plain way: split at '\n', strip one '\r', take 3 characters per field.
struct Reference {
    ParseStatus status = ParseStatus::Ok;
    CircuitImage image;
};

Reference referenceParse(std::string_view text, std::size_t perLine) {
    Reference r;
    r.status = reference::referenceParse(text, perLine, r.image);
    if (r.status != ParseStatus::Ok) r.image = {};
    return r;
}

// Parse from an exactly sized heap copy and compare with the reference.
void expectSameAsReference(const std::string& text, int perLine, const std::string& what) {
    const Reference want = referenceParse(text, static_cast<std::size_t>(perLine));
    const auto copy = std::make_unique<char[]>(text.size());
    std::memcpy(copy.get(), text.data(), text.size());
    CircuitImage got;
    got.body.assign(3, 1);  // stale contents must not leak into the result
    got.last.assign(2, 1);
    const ParseStatus status = parseCircuit({copy.get(), text.size()}, perLine, got);
    ASSERT_EQ(status, want.status) << what << "\n" << text;
    if (status != ParseStatus::Ok) {
        EXPECT_TRUE(got.body.empty() && got.last.empty() && got.lines == 0)
            << "a refused file leaves no image";
        return;
    }
    ASSERT_EQ(got.lines, want.image.lines) << what << "\n" << text;
    ASSERT_EQ(got.sum, want.image.sum) << what << "\n" << text;
    ASSERT_EQ(got.body, want.image.body) << what << "\n" << text;
    ASSERT_EQ(got.last, want.image.last) << what << "\n" << text;
}

// Random circuit text: mostly well-formed fields with a per-file rate of odd ones.
class TextMaker {
public:
    explicit TextMaker(uint32_t seed) : rng_(seed) {}

    std::string file(int perLine) {
        static constexpr double kOddRates[] = {0.0, 0.0, 0.002, 0.02, 0.2};
        static constexpr double kIrregularRates[] = {0.0, 0.0, 0.05, 0.3};
        oddRate_ = kOddRates[below(5)];
        irregularRate_ = kIrregularRates[below(4)];
        extra_ = below(4) == 0 ? 1 + below(20) : 0;
        std::string text;
        const int lines = below(4) == 0 ? below(40) : below(6);
        for (int n = 0; n < lines; ++n) {
            text += line(perLine, n + 1 == lines);
            if (n + 1 < lines || below(2) == 0) text += lineEnd();
        }
        return text;
    }

    // A few bytes of the text replaced by characters near the classes the parser tells apart.
    std::string mutate(std::string text) {
        static constexpr char kBytes[] = {' ',  '0', '9', '/',  ':',    '\r',
                                          '\n', ',', 'x', '\0', '\x80', '\xff'};
        if (text.empty()) return text;
        const int changes = 1 + below(3);
        for (int k = 0; k < changes; ++k) {
            text[static_cast<std::size_t>(below(static_cast<int>(text.size())))] =
                kBytes[below(static_cast<int>(sizeof kBytes))];
        }
        return text;
    }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    bool odd() { return std::bernoulli_distribution(oddRate_)(rng_); }

    std::string line(int perLine, bool last) {
        int fields = perLine + extra_;  // extra fields are checked and summed, not sent
        if (std::bernoulli_distribution(irregularRate_)(rng_)) {
            switch (below(3)) {
                case 0:
                    fields = below(perLine + 1);
                    break;  // short
                case 1:
                    fields = perLine + 1 + below(20);
                    break;  // longer
                default:
                    fields = 0;
                    break;  // empty
            }
        }
        if (last) fields = below(perLine + 2);
        std::string text;
        for (int i = 0; i < fields; ++i) {
            text += field();
            if (i + 1 < fields || below(3) != 0) text += separator();
        }
        if (below(10) == 0) text += std::string(static_cast<std::size_t>(1 + below(3)), "  7"[below(3)]);
        return text;
    }

    std::string field() {
        char buf[16];
        if (!odd()) {
            std::snprintf(buf, sizeof buf, "%3d", below(256));
            return buf;
        }
        switch (below(6)) {
            case 0:  // above 255
                std::snprintf(buf, sizeof buf, "%3d", 256 + below(744));
                return buf;
            case 1: {  // digits and spaces anywhere, e.g. "1 2", " 1 ", "   "
                std::string f;
                for (int i = 0; i < 3; ++i) f += below(2) == 0 ? ' ' : static_cast<char>('0' + below(10));
                return f;
            }
            case 2:  // zero-padded
                std::snprintf(buf, sizeof buf, "%03d", below(1000));
                return buf;
            default: {  // one character outside the digits
                static constexpr char kOdd[] = {'/',  ':',  '-',    '+',    'a',   '\t',
                                                '\r', '\0', '\x80', '\xb0', '\xff'};
                std::snprintf(buf, sizeof buf, "%3d", below(256));
                std::string f = buf;
                f[static_cast<std::size_t>(below(3))] = kOdd[below(static_cast<int>(sizeof kOdd))];
                return f;
            }
        }
    }

    std::string separator() {
        static constexpr char kSeparators[] = {';', ' ', '5', '\r', '\t', '\xff', '\0'};
        return {below(10) != 0 ? ',' : kSeparators[below(static_cast<int>(sizeof kSeparators))]};
    }

    std::string lineEnd() {
        switch (below(6)) {
            case 0:
                return "\r\n";
            case 1:
                return below(2) == 0 ? "\r\r\n" : "\n\n";
            default:
                return "\n";
        }
    }

    std::mt19937 rng_;
    double oddRate_ = 0;
    double irregularRate_ = 0;
    int extra_ = 0;
};

constexpr int kPaths[] = {kNewerLineValues, kOlderLineValues};

TEST(ParseCircuitReference, RandomFilesMatchThePlainReading) {
    for (uint32_t seed = 0; seed < 3000; ++seed) {
        TextMaker maker(seed);
        const int perLine = kPaths[seed % 2];
        const std::string text = maker.file(perLine);
        expectSameAsReference(text, perLine, "seed " + std::to_string(seed));
        expectSameAsReference(maker.mutate(text), perLine, "mutated, seed " + std::to_string(seed));
        if (HasFatalFailure()) return;
    }
}

TEST(ParseCircuitReference, EveryByteOfAValidFileReplaced) {
    // Lines of exactly the values sent (one ending "\r\n"), one with an extra field, and a last line
    // without its final separator: every field position of a 16-byte group on either path.
    static constexpr char kBytes[] = {' ', '0', '2', '9', '/', ':', '\r', '\n', 'x', '\x80', '\xff'};
    for (const int perLine : kPaths) {
        const int fields[] = {perLine, perLine + 1, perLine, 5};
        std::string text;
        for (int n = 0; n < 4; ++n) {
            for (int i = 0; i < fields[n]; ++i) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%3d,", (n * 97 + i * 29) % 256);
                text += buf;
            }
            text += n == 2 ? "\r\n" : "\n";
        }
        text.resize(text.size() - 2);
        expectSameAsReference(text, perLine, "unchanged");
        for (std::size_t at = 0; at < text.size(); ++at) {
            for (const char b : kBytes) {
                std::string changed = text;
                changed[at] = b;
                expectSameAsReference(changed, perLine, "byte " + std::to_string(at));
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(ParseCircuitReference, EveryCutOfAValidFile) {
    TextMaker maker(7);
    for (const int perLine : kPaths) {
        std::string text;
        for (int n = 0; n < 4; ++n) {
            for (int i = 0; i < perLine + n; ++i) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%3d,", maker.below(256));
                text += buf;
            }
            text += "\n";
        }
        for (std::size_t size = 0; size <= text.size(); ++size) {
            expectSameAsReference(text.substr(0, size), perLine, "cut at " + std::to_string(size));
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace vantix::wire
