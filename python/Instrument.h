// SPDX-License-Identifier: MIT
// The instrument from Python: brought up as the command line brings it up (cli::Device), its
// analyzers captured and generators played with the GIL released, Ctrl-C stopping the module.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/Device.h"
#include "pattern/Builder.h"
#include "python/CaptureData.h"

namespace vantix::python {

struct ModuleInfo {
    int number = 0;  // analyzer or generator 1..4
    int32_t module = 0;
    int channels = 0;
    int32_t depth = 0;  // samples a capture or pattern holds
};

struct ScanInfo {
    int32_t deviceType = 0;
    std::string model;
    std::optional<uint32_t> hardwareInfo;  // not read from an instrument another program holds
    std::optional<std::string> board;
    std::optional<std::string> defaultMode;
    std::optional<std::string> position;  // BUS.ADDR, when the kit can tell
    std::optional<std::string> serial;
    std::optional<bool> busy;  // nullopt: the kit cannot tell
};

// Point the library at the virtual instrument: spec is "" (type 8), a type number, or an option list
// as VANTIX_VIRTUAL takes it ("type=7,uart=1:115200:Hi").
void selectVirtual(const std::string& spec);
// The attached instruments (at most one: the library opens the first); none when the bus is empty.
std::vector<ScanInfo> scan();
// The circuit mode names.
std::vector<std::string> modeNames();

class Instrument {
public:
    // device: a bus position (BUS.ADDR) or serial number; empty for the one OpenUSB chooses.
    Instrument(const std::string& mode, const std::string& device);
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Stops what generates continuously, then USB_Close. Idempotent.
    void close();
    bool isOpen() const;
    // Bring the instrument up again in another mode.
    void setMode(const std::string& mode);

    int32_t deviceType() const { return device_.session.deviceType; }
    uint32_t hardwareInfo() const { return device_.session.hardwareInfo; }
    const std::string& mode() const { return device_.session.modeName; }
    // Whether the mode samples on the instrument's clock input, at a rate only the caller knows.
    bool externalClock() const;
    std::vector<ModuleInfo> analyzers() const;
    std::vector<ModuleInfo> generators() const;

    // clockRateHz: the external clock's rate in the extclock modes, 0 when not known.
    CaptureData capture(const std::string& interval, int analyzer, std::optional<int64_t> samples,
                        std::optional<int64_t> timeNs, int64_t timeoutMs, uint64_t clockRateHz);
    // rows: (channel 0..31, its bits as 0 and 1); the warnings the command line prints, for the
    // caller to show.
    using Row =
        std::pair<int, pybind11::array_t<uint8_t, pybind11::array::c_style | pybind11::array::forcecast>>;
    std::vector<std::string> generate(const std::vector<Row>& rows, const std::string& interval, bool once,
                                      int generator, std::optional<int> length, std::optional<uint32_t> start,
                                      std::optional<uint32_t> end, int64_t timeoutMs, int64_t durationMs);
    void stopGenerator(int generator);
    // What generator 1..4 plays, for the pattern builder; whether it chooses a length.
    pattern::GeneratorShape generatorShape(int generator, bool* choosesLength);

private:
    void bringUp(const std::string& mode);
    void requireOpen() const;
    // The session slot of generator 1..4; raises when the instrument has no such generator.
    int generatorSlot(int generator);
    void stopAndWait(int32_t module, bool generator);

    cli::Device device_;
    std::set<int> continuous_;  // generator slots left playing
    std::string chosen_;        // the device asked for, kept for every bring-up
};

}  // namespace vantix::python
