// What every writer works from: a checked range of a capture, its channel names, and a buffered
// output file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CaptureExport.h"

namespace vantix::exporter::detail {

struct View {
    SlotSamples samples;
    int channels;
    int64_t first;  // first sample written
    int64_t count;  // samples written per channel
    int64_t periodNs;
    std::vector<std::string> names;  // one per channel, never empty

    bool high(int channel, int64_t i) const { return samples[channel][first + i] != 0; }
    // Every channel's level at sample i of the range, channel k in bit k.
    uint32_t word(int64_t i) const {
        uint32_t w = 0;
        for (int c = 0; c < channels; ++c) w |= uint32_t{samples[c][first + i] != 0} << c;
        return w;
    }
};

// Check a capture and a range; the reason is set and nullopt returned when they are unusable.
std::optional<View> makeView(const Capture& capture, Range range, std::string* reason);

// A file written through a large buffer; reports the first write error once, at finish().
class OutFile {
public:
    explicit OutFile(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    void put(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= kFlushBytes) flush();
    }
    // Flush and close; empty on success, else the reason.
    std::string finish();

private:
    static constexpr std::size_t kFlushBytes = 1 << 20;
    void flush();

    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::string path_;
    std::string buffer_;
    bool failed_ = false;
    int error_ = 0;  // errno of the first failure
};

// Append a non-negative integer in decimal.
void appendNumber(std::string& out, uint64_t value);

std::string writeSigrok(const std::string& path, const View& view);
std::string writeVcd(const std::string& path, const View& view);
std::string writeCsv(const std::string& path, const View& view);
std::string writePng(const std::string& path, const View& view);

}  // namespace vantix::exporter::detail
