// SPDX-License-Identifier: MIT
// The library's readout against the plain reference computation on random capture memory:
// every packing, transfer form and alignment, with and without the window shift.
#include <random>
#include <string>
#include <vector>

#include "bench/reference/LiteralReadout.h"
#include "lib/wire/Readout.h"
#include "tests/lib_readout/Fixture.h"

namespace vantix::test {
namespace {

// Runs the library's ReadLogiData and the reference computation on the same pseudo-random reply
// words and requires the same samples from both. Four packings, seven forms and seven status
// values are combined. For each combination planReadout filters the data counts, then the two
// readouts fill the same static slot one after the other. The seed ties them together: it fixes
// the reply words, the earlier slot contents and the drawn mode, channel count and data count.
constexpr int32_t kSlot = 1;

struct Form {
    int32_t type;
    uint32_t hw;
    int32_t module;
};

// Reply words of read number r in a readout seeded with seed.
void randomReply(uint32_t seed, int64_t r, uint8_t* bytes, size_t size) {
    // A new generator per read makes the reply depend on seed and read number alone, so the same
    // read of both readouts gets the same words. size must be a multiple of 4.
    std::mt19937 rng(seed * 1000003u + static_cast<uint32_t>(r));
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t w = rng();
        std::memcpy(bytes + i, &w, 4);
    }
}

// Fill the slot with seeded noise, standing for whatever the caller held before.
void fillSlot(uint32_t seed) {
    // The xorshift below cannot leave zero, so the low bit is set to start from a nonzero state.
    uint64_t x = seed | 1;
    uint8_t* slot = slotBytes(kSlot);
    for (size_t i = 0; i < VANTIX_CAPTURE_SLOT_BYTES; i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(slot + i, &x, 8);
    }
}

class ReferenceAgreement : public DeviceTest {};

TEST_F(ReferenceAgreement, SameResultOnRandomMemory) {
    const Form forms[] = {{8, 0x20000, 9}, {7, 0x20000, 3}, {6, 0, 10}, {9, 0x20000, 12},
                          {2, 0, 1},       {5, 0, 8},       {7, 0, 8}};
    const uint32_t statuses[] = {0x00, 0x40, 0x04, 0x44, 0x10, 0x18, 0x5C};
    const int32_t counts[] = {8,     9,     511,   1023,   2047,   2048,  31999,
                              32638, 32639, 40000, 131072, 262014, 262015};
    const char* modes[] = {"100MHz 16ch 32Kbit", "200MHz 8ch 256Kbit"};
    int compared = 0;
    uint32_t seed = 1;
    for (int packing = 0; packing < 4; ++packing) {
        const bool trim = packing & 1, deep = packing & 2;
        // Samples per word times channels may not exceed 32 bits: 4 · 8, 2 · 16 or 1 · 32.
        const int32_t maxN = trim && deep ? 8 : (trim || deep ? 16 : 32);
        for (const Form& form : forms) {
            for (const uint32_t status : statuses) {
                // Counted even when the combination is skipped later, so each one keeps its own
                // seed, from 2 to 197.
                ++seed;
                std::mt19937 pick(seed);
                const char* mode = modes[pick() % 2];
                const int32_t n = pick() % 3 == 0 ? static_cast<int32_t>(1 + pick() % maxN) : maxN;
                // A data count whose readout stays in bounds and reads only this
                // readout's positions (earlier readouts leave different stale words behind).
                std::vector<int32_t> eligible;
                for (const int32_t candidate : counts) {
                    const auto setup = wire::planReadout(form.type, form.hw, status, mode, form.module, n,
                                                         candidate, trim, deep);
                    if (!setup.ok) continue;
                    const auto& cv = setup.conversion;
                    const int64_t per = wire::samplesPerWord(cv.packing);
                    // Deep readouts produce 128 samples beyond the count, which leaves room for a
                    // shift of 96 or 97. Without deep the shifted index is capped at the last
                    // sample: a count of 40000 with shift 96 gives 39999, not 40095.
                    const int64_t produced = deep ? candidate + 128 : candidate;
                    const int64_t lastElement =
                        std::min<int64_t>(candidate - 1 + cv.shift, produced - 1) + cv.offset;
                    const int64_t filled = int64_t{setup.plan.lastBlock + 1} * setup.plan.stride;
                    // Long 64-byte readouts only cost time; the wide forms carry the large counts.
                    const bool quick = setup.plan.lastBlock < 2048;
                    // Dividing by samples per word turns the sample index into a word index, which
                    // must lie among the words this readout receives.
                    if (lastElement / per < filled && quick) eligible.push_back(candidate);
                }
                if (eligible.empty()) continue;
                // The largest count once per form, random ones otherwise.
                const int32_t d =
                    status == statuses[0] ? eligible.back() : eligible[pick() % eligible.size()];
                SCOPED_TRACE("seed " + std::to_string(seed) + " type " + std::to_string(form.type) +
                             " module " + std::to_string(form.module) + " trim " + std::to_string(trim) +
                             " deep " + std::to_string(deep) + " N " + std::to_string(n) + " D " +
                             std::to_string(d) + " status " + std::to_string(status) + " mode " + mode);
                ModuleProperties props{};
                props.TrimFlag[form.module] = trim;
                props.DeepMemoryFlag[form.module] = deep;
                int32_t table[24]{};
                table[kSlot] = form.module;
                table[8 + kSlot] = n;
                table[16 + kSlot] = d;

                int64_t reads = 0;
                kit.transfers.clear();
                // Captures this round's seed and reads by reference, so it has to be replaced in
                // every round.
                kit.replier = [&](uint16_t, std::span<uint8_t> reply) {
                    randomReply(seed, reads++, reply.data(), reply.size());
                    return static_cast<int>(reply.size());
                };
                fillSlot(seed);
                ASSERT_EQ(
                    ReadLogiData(kSlot, form.type, form.hw, status, mode, &props, table, captureBytes()),
                    VANTIX_OK);
                // Copied because the reference writes into the same slot. The slot is then filled
                // with the same noise again, so bytes that neither readout writes still agree.
                const std::vector<uint8_t> library(slotBytes(kSlot),
                                                   slotBytes(kSlot) + VANTIX_CAPTURE_SLOT_BYTES);

                fillSlot(seed);
                int64_t refReads = 0;
                const reference::Exchange exchange = [&](int32_t, uint32_t* reply, int32_t bytes) {
                    // A command without a reply must not use up a read number, or the two sides
                    // would get different words from there on.
                    if (bytes > 0) randomReply(seed, refReads++, reinterpret_cast<uint8_t*>(reply), bytes);
                    return 0;
                };
                ASSERT_EQ(reference::readLogiData(kSlot, form.type, form.hw, status, mode, &props, table,
                                                  captureBytes(), exchange),
                          0);
                ASSERT_EQ(reads, refReads);
                // Without flags all 32 channels are compared, whatever n is. Bytes from sample d
                // on are left out of the comparison.
                const int32_t channels = trim || deep ? n : 32;
                for (int32_t c = 0; c < channels; ++c) {
                    const uint8_t* expected = &captureBuffer()[kSlot][c][0];
                    const uint8_t* got = library.data() + static_cast<size_t>(c) * 262144;
                    const auto diff = std::mismatch(expected, expected + d, got);
                    ASSERT_EQ(diff.first, expected + d)
                        << "channel " << c << " sample " << (diff.first - expected) << ": reference "
                        << int(*diff.first) << ", library " << int(*diff.second);
                }
                ++compared;
            }
        }
    }
    // Of the 196 combinations more than 150 must be compared, so that the skips above cannot
    // quietly empty the test.
    EXPECT_GT(compared, 150);
}

}  // namespace
}  // namespace vantix::test
