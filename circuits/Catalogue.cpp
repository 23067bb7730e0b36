// SPDX-License-Identifier: MIT
#include "circuits/Catalogue.h"

namespace vantix::circuits {
namespace {

using virt::ModuleSpec;

// Builds the table of circuits, pairing a module list with a group, a body size and a separator
// flag. Small helpers turn channel counts and flag bits into ModuleSpec fields, two wrappers add
// the group, and build puts the entries in order. The table is made on the first request and then
// shared by reference, while the seed is computed from a name without consulting the table.
constexpr uint8_t kTrim = 1;
constexpr uint8_t kDeep = 2;

// The codes are base-2 logarithms: 8 gives 3, 16 gives 4 and 32 gives 5. Any count other than 8 or
// 16 lands on 5, so pass 8, 16 or 32.
constexpr uint8_t channelCode(int channels) {
    return channels == 8 ? 3 : channels == 16 ? 4 : 5;
}

// An analyzer: module number, version, revision, channels, depth code, flags.
ModuleSpec ana(uint8_t number, uint8_t version, uint8_t revision, int channels, uint8_t depth,
               uint8_t flags = 0) {
    // The values are positional and must follow the field order of ModuleSpec. The flag bits
    // become two bools: kTrim | kDeep is 3 and sets both, while kDeep alone is 2 and leaves the
    // trim one false.
    return {number,
            kKindAnalyzer,
            version,
            revision,
            channelCode(channels),
            depth,
            (flags & kTrim) != 0,
            (flags & kDeep) != 0};
}

// A generator: module number, version, revision, channels, depth code (Version 4 Revision 4 = address range).
ModuleSpec gen(uint8_t number, uint8_t version, uint8_t revision, int channels, uint8_t depth) {
    // Both flags are fixed at false, so a generator entry takes no flags argument.
    return {number, kKindGenerator, version, revision, channelCode(channels), depth, false, false};
}

// A module of another kind (a clock or trigger unit), which the module query must skip.
ModuleSpec other(uint8_t number, uint8_t kind, uint8_t version, uint8_t revision) {
    // The channel and depth codes are plain zeros; channelCode is bypassed because it has no
    // result of 0.
    return {number, kind, version, revision, 0, 0, false, false};
}

// The inner braces fill the Circuit and the outer ones the rest of the entry.
CircuitEntry older(const char* name, std::size_t body, bool finalSeparator, std::vector<ModuleSpec> modules) {
    return {{name, std::move(modules)}, Group::Older, body, finalSeparator};
}

// Differs from older in the group alone, which makes valuesPerLine give 16 instead of 77.
CircuitEntry newer(const char* name, std::size_t body, bool finalSeparator, std::vector<ModuleSpec> modules) {
    return {{name, std::move(modules)}, Group::Newer, body, finalSeparator};
}

// Order matters: an entry inserted in the middle shifts the position of those after it, which must
// keep matching the ExpectedSum lists.
std::vector<CircuitEntry> build() {
    // clang-format off
    return {
        // Older group: DeviceType 1..5, property layout A everywhere.
        older("100M16C1K_S",   9'870, true,  {ana(1, 4, 1, 16, 10, kTrim), gen(2, 3, 1, 16, 8)}),
        older("100M8C8Z2K_D", 11'310, false, {gen(1, 3, 2, 8, 8), ana(8, 4, 1, 8, 11, kTrim), ana(9, 3, 1, 8, 11)}),
        older("50M16C1K_S",    8'455, true,  {ana(1, 3, 1, 16, 10), ana(2, 3, 1, 32, 9), gen(4, 3, 1, 16, 10)}),
        older("50M8C8Z2K_S",  10'020, false, {ana(1, 4, 2, 8, 11, kTrim), gen(3, 3, 1, 8, 8), ana(9, 3, 0, 8, 9, kTrim)}),
        older("50M8C2K_S",     8'190, true,  {ana(1, 3, 1, 8, 11), gen(2, 3, 1, 8, 10)}),
        older("TEST-110",      6'050, false, {ana(1, 3, 1, 8, 9), gen(2, 3, 1, 8, 8)}),
        older("TEST-120",      7'333, true,  {ana(8, 3, 2, 16, 10, kTrim), gen(9, 3, 1, 16, 10)}),
        older("TEST-130",      6'800, false, {ana(1, 4, 1, 16, 9, kTrim), gen(2, 3, 1, 16, 8)}),

        // Newer group: DeviceType 6..9, module numbers 8..15 answer in layout B.
        newer("KV-310_66m16ch1k",      21'000, true,  {gen(1, 3, 1, 16, 10), ana(8, 3, 2, 16, 10)}),
        newer("KV-310_66m8ch2k",       20'700, false, {gen(2, 3, 1, 8, 10), ana(9, 4, 1, 8, 11, kTrim)}),
        newer("KV-320_100m16ch1k-1X",  26'100, true,  {gen(1, 3, 1, 16, 10), ana(8, 4, 1, 16, 10, kTrim)}),
        newer("KV-320_100m8ch2k-1X",   25'600, false, {ana(1, 3, 1, 8, 11), gen(9, 3, 2, 8, 8)}),
        newer("KV-330_200m8ch32k",     38'400, true,  {gen(1, 3, 1, 8, 8), ana(8, 4, 1, 8, 15, kTrim | kDeep)}),
        newer("KV-330_200m8ch256k",    39'900, false, {gen(1, 3, 1, 8, 10), ana(8, 4, 1, 8, 18, kTrim | kDeep)}),
        newer("KV-330_100m16ch32k",    38'750, true,  {gen(1, 3, 1, 16, 10), ana(8, 4, 2, 16, 15, kDeep)}),
        newer("KV-330_100m16ch256k",   40'120, false, {gen(2, 3, 1, 16, 8), ana(8, 3, 2, 16, 18, kDeep)}),
        newer("KV-330_ExtClk16ch32k",  37'980, true,  {gen(1, 3, 1, 16, 10), ana(9, 3, 1, 16, 15, kDeep)}),
        newer("KV-330_ExtClk16ch256k", 39'293, true,  {gen(1, 3, 1, 16, 8), ana(9, 4, 1, 16, 18, kDeep)}),
        newer("KV-330_Gen8ch32k",      36'200, false, {ana(1, 3, 1, 8, 9), gen(8, 4, 4, 8, 15), other(14, 3, 3, 0)}),
        newer("KV-340_200m8ch32k",     52'300, true,  {gen(1, 3, 1, 8, 8), ana(8, 4, 2, 8, 15, kTrim | kDeep)}),
        newer("KV-340_200m8ch256k",    54'100, false, {gen(1, 3, 1, 8, 10), ana(8, 4, 2, 8, 18, kTrim | kDeep)}),
        newer("KV-340_100m16ch32k",    52'870, true,  {gen(1, 3, 1, 16, 10), ana(8, 3, 2, 16, 15, kDeep)}),
        newer("KV-340_100m16ch256k",   54'640, false, {gen(1, 3, 1, 16, 10), ana(8, 4, 2, 16, 18, kDeep)}),
        newer("KV-340_ExtClk16ch32k",  51'990, true,  {gen(2, 3, 1, 16, 8), ana(9, 4, 1, 16, 15, kDeep)}),
        newer("KV-340_ExtClk16ch256k", 53'420, false, {gen(2, 3, 1, 16, 8), ana(9, 3, 1, 16, 18, kDeep)}),
        newer("KV-340_Gen8ch32k",      49'800, true,  {gen(1, 4, 4, 8, 15), gen(2, 3, 1, 8, 15), ana(8, 3, 1, 8, 11, kTrim)}),
        newer("TEST-310",              18'118, false, {ana(8, 3, 1, 16, 10), gen(9, 3, 1, 16, 10)}),
        newer("TEST-320-1X",           22'480, true,  {ana(1, 3, 1, 8, 11, kTrim), gen(2, 3, 1, 8, 10)}),
        newer("TEST-330",              33'050, false, {gen(1, 3, 1, 8, 10), ana(8, 4, 1, 8, 11, kTrim)}),
        newer("TEST-340",              47'700, true,  {ana(8, 3, 1, 16, 10), gen(9, 4, 1, 16, 10), ana(10, 3, 1, 32, 11)}),
    };
    // clang-format on
}

}  // namespace

// The local static is initialised once, even with several threads calling, and the reference stays
// valid until the program's static objects are destroyed.
const std::vector<CircuitEntry>& catalogue() {
    static const std::vector<CircuitEntry> entries = build();
    return entries;
}

// Unsigned 32-bit arithmetic wraps by design here. An empty name returns the starting value
// 2166136261, and renaming a circuit changes its seed.
uint32_t seedOf(const std::string& name) {
    uint32_t hash = 2166136261u;  // FNV-1a
    // The cast stops a byte above 0x7F from being sign-extended where char is signed, which would
    // flip the upper 24 bits and make the seed depend on the platform.
    for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    return hash;
}

}  // namespace vantix::circuits
