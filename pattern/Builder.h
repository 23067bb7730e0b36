// SPDX-License-Identifier: MIT
// Building a generator pattern from sources: the output interval (given, or the finest at which
// everything fits), the length the generator plays, the rows of bits, and what each source
// achieves there; refused with a one-line reason when it cannot be played honestly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pattern/Sources.h"
#include "pattern/Text.h"

namespace vantix::pattern {

inline constexpr int kMaxChannels = 32;
// A UART receiver resynchronises on each start bit; a frame off by more than this misreads.
inline constexpr double kUartTolerance = 0.02;

// What the pattern is played on, as the module query describes it.
struct GeneratorShape {
    int channels = 8;
    int64_t words = 256;        // its data count: 256, 1,024 or 32,768
    bool addressRange = false;  // plays from a start to an end address
    std::string name = "the generator";
    // Address-range generators: the samples one address holds, as the upload packs them (1, 2 or 4).
    int samplesPerAddress = 1;
};

struct Request {
    std::vector<Source> sources;
    int64_t intervalNs = 0;  // 0: the finest of intervalsNs at which the pattern fits
    std::vector<int64_t> intervalsNs = {10, 25, 50, 100, 250, 500};
    GeneratorShape generator;
    int lengthWords = 0;                    // 256-word generators: 32, 64, 128 or 256; 0 chooses
    Language language = Language::English;  // of the refusal and the pattern's report
};

struct SourceReport {
    std::string label;         // "CH2 uart 115200 Bd 8N1"
    std::string achieved;      // "115,190.8 Bd (-0.008 %)", "1 MHz, periods of 40 words"
    double worstEdgeNs = 0;    // placed minus exact time of the edge furthest off
    int64_t contentWords = 0;  // words until the source rests; 0 for sources that run on
    bool seamless = true;      // played continuously, it runs on across the end without a jump
    std::string seam;          // why it jumps where it does
};

struct Pattern {
    int64_t intervalNs = 0;
    int64_t words = 0;          // what the generator plays
    int64_t contentWords = 0;   // until the last source that ends has ended
    int lengthWords = 0;        // the length setting of a 256-word generator
    uint32_t startAddress = 0;  // address-range generators, in the generator's addresses
    uint32_t endAddress = 0;
    uint32_t channelMask = 0;                             // channels the sources drive (bit 0 = CH1)
    std::array<std::vector<uint8_t>, kMaxChannels> rows;  // 0 or 1 a word, driven channels only
    std::vector<SourceReport> reports;
    bool seamless = true;
    Language language = Language::English;  // the reports' texts are written in
};

struct BuildResult {
    std::optional<Pattern> pattern;
    std::string error;  // one line, when there is no pattern
};

BuildResult build(const Request& request);

// "CH1=0101..." for every driven channel: the generator's pattern text.
std::vector<std::string> patternLines(const Pattern& pattern);
// The interval, length and fit, then one line per source: what it achieves and its edge error; in
// the language the pattern was built in.
std::vector<std::string> describe(const Pattern& pattern, const GeneratorShape& generator, bool continuous);
// "CH1", "CH1..CH3", "CH1,CH4".
std::string channelsLabel(const std::vector<int>& channels);
std::string sourceLabel(const Source& source, Language language = Language::English);

}  // namespace vantix::pattern
