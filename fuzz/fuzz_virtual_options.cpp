// SPDX-License-Identifier: MIT
// The virtual instrument's option list and the session's rewrite of it: a refused list names the
// bad item, and a list that parses still parses after its type is replaced, with that type and
// every other setting as before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/Locate.h"
#include "virtual/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view list(reinterpret_cast<const char*>(data), size);
    (void)vantix::virt::parseDuration(list);
    (void)vantix::virt::parseNumber(list);

    std::string error;
    const auto options = vantix::virt::parseOptions(list, &error);
    if (!options) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string typed = vantix::session::withVirtualType(list, "3");
    if (!typed.starts_with("type=3")) std::abort();
    const auto retyped = vantix::virt::parseOptions(typed, &error);
    if (!retyped || retyped->device.productId != 3) std::abort();
    const auto& a = options->device;
    const auto& b = retyped->device;
    if (a.hardwareInfo != b.hardwareInfo || a.clock != b.clock || a.clockStep != b.clockStep ||
        a.armDelay != b.armDelay || a.stopDelay != b.stopDelay || a.seed != b.seed ||
        a.serialSignals.size() != b.serialSignals.size() || options->devices != retyped->devices ||
        options->kitVersion != retyped->kitVersion || options->tracePath != retyped->tracePath ||
        options->driverFails != retyped->driverFails || options->registerFails != retyped->registerFails)
        std::abort();
    return 0;
}
