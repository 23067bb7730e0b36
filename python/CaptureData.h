// SPDX-License-Identifier: MIT
// One capture as Python sees it: an analyzer slot's copy (one row a channel) or packed samples (a
// session file's), shown as numpy arrays that share the memory they are made from.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/LogicCapture.h"
#include "decode/DecodeRun.h"

namespace vantix::python {

class CaptureData {
public:
    // The first sampleCount samples of an analyzer slot's channels, copied as 0 and 1. periodNs 0:
    // an external clock's samples, at clockRateHz (0 when the caller does not know it).
    static CaptureData fromSlot(const uint8_t (*slot)[VANTIX_SAMPLES_PER_CHANNEL], int channels,
                                int64_t sampleCount, int64_t periodNs, uint64_t clockRateHz,
                                double startTime);
    static CaptureData fromPacked(capture::LogicCapture packed);

    int channels() const { return channels_; }
    int64_t sampleCount() const { return sampleCount_; }
    uint64_t rateHz() const { return rateHz_; }
    int64_t periodNs() const { return periodNs_; }
    std::optional<double> startTime() const { return startTime_; }
    const std::vector<std::string>& names() const { return names_; }
    void setNames(std::vector<std::string> names);

    // (channels, samples) uint8, 0 or 1; read-only, sharing this capture's memory.
    pybind11::array rows();
    // (samples,) uint8, uint16 or uint32 words, channel c in bit c; read-only.
    pybind11::array packed();
    // One channel's row (by index or name); its level changes as sample indices (int64).
    pybind11::array channel(const pybind11::object& key);
    pybind11::array edges(const pybind11::object& key, const std::string& kind);
    // Through the export module, in the format the extension names unless format is given.
    void save(const std::string& path, const std::optional<std::string>& format);
    // Decoder stacks in the command line's -P form. started() is told the decoders (with the GIL)
    // before any sample is fed; each annotation the -A form shows then goes to show(), on the
    // decoder's thread without the GIL (decode::Run::onAnnotation); show() returning false stops
    // the decoders, and decode() returns.
    void decode(const std::vector<std::string>& specs, const std::vector<std::string>& annotations,
                const std::function<void(const std::vector<decode::RunDecoder>&)>& started,
                const std::function<bool(const decode::AnnotationView&)>& show);

    // The samples packed, channel c in bit c (a slot's copy is packed on first use).
    const capture::LogicCapture& packedSamples();

private:
    int index(const pybind11::object& key) const;
    capture::Capture slotCapture() const;
    void unpackRows();

    int channels_ = 0;
    int64_t sampleCount_ = 0;
    uint64_t rateHz_ = 0;
    int64_t periodNs_ = 0;
    std::optional<double> startTime_;
    std::vector<std::string> names_;
    // Rows of rowStride_ bytes; a slot's copy keeps the slot's stride, so the writers read it as a slot.
    std::shared_ptr<std::vector<uint8_t>> rows_;
    int64_t rowStride_ = 0;
    bool fromSlot_ = false;
    uint64_t clockRateHz_ = 0;  // an external clock's, as the caller gave it
    std::shared_ptr<capture::LogicCapture> packed_;
};

}  // namespace vantix::python
