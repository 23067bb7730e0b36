// SPDX-License-Identifier: MIT
// The circuit-file parser against a plain line-by-line reading of the format: the same status,
// and on success the same lines, sum and values. The first byte picks the values per line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "lib/wire/CircuitFile.h"
#include "tests/support/CircuitReference.h"

namespace {

using vantix::wire::CircuitImage;
using vantix::wire::ParseStatus;
using vantix::wire::reference::referenceParse;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int perLine = (data[0] & 1) != 0 ? vantix::wire::kOlderLineValues : vantix::wire::kNewerLineValues;
    // The text is the rest of the input as it is, so a read past its end is caught by ASan.
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CircuitImage want;
    const ParseStatus wantStatus = referenceParse(text, static_cast<std::size_t>(perLine), want);
    CircuitImage got;
    got.body.assign(3, 1);  // stale contents must not survive a parse
    got.last.assign(2, 1);
    const ParseStatus status = vantix::wire::parseCircuit(text, perLine, got);
    if (status != wantStatus) std::abort();
    if (status != ParseStatus::Ok) {
        if (!got.body.empty() || !got.last.empty() || got.lines != 0) std::abort();
        return 0;
    }
    if (got.lines != want.lines || got.sum != want.sum || got.body != want.body || got.last != want.last)
        std::abort();
    return 0;
}
