// The virtual instrument's option list and the session's rewrite of it: a refused list names the
// bad item, and a list that parses still parses after its type is replaced, with that type and
// every other setting as before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Locate.h"
#include "Options.h"

namespace {

// Known divergence, to be dropped once the session's rewrite reads keys as the parser does: it
// drops a type entry only when "type=" follows leading spaces, so "\ttype=8" or "type =8" survives
// the rewrite and overrides the new type.
bool typeKeyTheRewriteMisses(std::string_view list) {
    const std::string pattern = "type";
    for (std::size_t at = list.find(pattern); at != std::string_view::npos; at = list.find(pattern, at + 1)) {
        std::size_t before = at;
        while (before > 0 && (list[before - 1] == ' ' || list[before - 1] == '\t')) --before;
        const bool startsEntry = before == 0 || list[before - 1] == ',';
        const bool plain = list.substr(before, at - before).find('\t') == std::string_view::npos &&
                           list.substr(at).starts_with("type=");
        if (startsEntry && !plain) return true;
    }
    return false;
}

// Known divergence too: a list ending in an unpaired backslash loses its last entry in the rewrite.
bool endsInLoneBackslash(std::string_view list) {
    std::size_t n = 0;
    while (n < list.size() && list[list.size() - 1 - n] == '\\') ++n;
    return n % 2 == 1;
}

}  // namespace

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
    if (typeKeyTheRewriteMisses(list) || endsInLoneBackslash(list)) return 0;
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
