// SPDX-License-Identifier: MIT
// Every attached instrument, each opened in turn to read what it is, as vantix scan and the Python
// package's scan() list them; one another program holds is listed without being opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/Instruments.h"

namespace vantix::cli {

struct FoundInstrument {
    InstrumentInfo info;
    int32_t deviceType = 0;
    std::optional<uint32_t> hardwareInfo;  // not read from an instrument another program holds
};

// VANTIX_DEVICE for the scope of one opening, then back as it was.
class ChosenForNow {
public:
    explicit ChosenForNow(const std::string& device);
    ~ChosenForNow();
    ChosenForNow(const ChosenForNow&) = delete;
    ChosenForNow& operator=(const ChosenForNow&) = delete;

private:
    std::optional<std::string> saved_;
};

// The instruments VANTIX_DEVICE allows (all when it is unset). Where none can be gone through one
// by one (no instrument, a kit that cannot be used or cannot tell positions), OpenUSB's own choice
// is opened, and a failure ends as every command's opening does (CliError).
std::vector<FoundInstrument> findInstruments();

}  // namespace vantix::cli
