// SPDX-License-Identifier: MIT
// The VCD and CSV readers on any text. The first byte picks the size of the blocks the text is read
// in (1 to 64 bytes); the rest is the text. Read a block at a time, it gives what the whole read
// gives: the same refusal with a reason, or the same header and samples, as many as the header says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/TextCaptureReader.h"
#include "tests/support/BlockSource.h"

namespace {

using Blocks = vantix::test_support::BlockSource;

void check(bool condition) {
    if (!condition) std::abort();
}

struct Read {
    bool ok = false;
    std::string error;
    vantix::exporter::SessionFault fault = vantix::exporter::SessionFault::None;
    std::optional<vantix::capture::LogicCapture> header;
    int headers = 0;
    std::vector<uint8_t> samples;
};

// Streamed in blocks of this size; its samples only when wanted.
Read streamed(std::string_view text, std::size_t size, bool samples) {
    Blocks source(std::string(text), size);
    Read r;
    r.ok = vantix::exporter::streamTextCapture(
        source,
        [&](const vantix::capture::LogicCapture& header) {
            ++r.headers;
            r.header = header;
            return samples;
        },
        [&](const uint8_t* block, int64_t n) {
            check(n > 0);
            r.samples.insert(r.samples.end(), block, block + n * r.header->unitSize);
            return true;
        },
        r.error, &r.fault);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t block = 1 + data[0] % 64;
    // The header first: a few bytes can claim 2^32 samples ("#0 1! #4000000000"), which only the
    // streamed reading can take.
    const Read first = streamed(text, block, false);
    std::string error;
    if (!first.ok) {
        check(first.headers == 0 && !first.error.empty() &&
              first.fault == vantix::exporter::SessionFault::Invalid);
        check(!vantix::exporter::parseTextCapture(text, error) && error == first.error);
        return 0;
    }
    check(first.headers == 1 && first.header->data.empty() && first.header->channels > 0);
    if (first.header->sampleCount > (1 << 20)) return 0;
    const auto whole = vantix::exporter::parseTextCapture(text, error);
    check(whole.has_value());
    const Read r = streamed(text, block, true);
    check(r.ok && r.headers == 1);
    const auto& h = *r.header;
    check(h.names == whole->names && h.channels == whole->channels && h.unitSize == whole->unitSize &&
          h.sampleCount == whole->sampleCount && h.sampleRateHz == whole->sampleRateHz);
    check(r.samples == whole->data);
    return 0;
}
