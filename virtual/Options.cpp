// SPDX-License-Identifier: MIT
#include "virtual/Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>

#include "units/Units.h"

namespace vantix::virt {
namespace {

constexpr uint64_t kMaxDevices = 8;

// Strips blanks and tabs only. The result is a view into the caller's text, so that text has to
// outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Store a number no larger than max into target; false when it is not one.
template <typename T>
bool setNumber(std::string_view value, T& target, uint64_t max) {
    auto n = parseNumber(value);
    // The limit is checked before the narrowing cast, so type=0x10000 is refused instead of
    // wrapping to 0. On failure target keeps its value.
    if (!n || *n > max) return false;
    target = static_cast<T>(*n);
    return true;
}

bool setDuration(std::string_view value, Nanos& target) {
    auto d = parseDuration(value);
    // Exactly one hour is still accepted.
    if (!d || *d > kMaxOptionDuration) return false;
    target = *d;
    return true;
}

bool setClock(std::string_view value, DeviceOptions& device) {
    if (value == "real" || value == "manual") {
        device.clock = value == "real" ? ClockMode::Real : ClockMode::Manual;
        return true;
    }
    if (!value.starts_with("step:")) return false;
    // The mode is set before the duration is known to be good. That does no harm, because
    // parseOptions discards all options once a setter fails.
    device.clock = ClockMode::Step;
    // setDuration has to run first, as the second test reads the step it stored. A step of zero is
    // refused: step:50ms passes, step:0ms does not.
    return setDuration(value.substr(5), device.clockStep) && device.clockStep > Nanos{0};
}

bool setChoice(std::string_view value, bool& target, std::string_view whenTrue, std::string_view whenFalse) {
    // Only the two exact words count, in the same case. Anything else, an empty value included,
    // leaves target unchanged.
    if (value != whenTrue && value != whenFalse) return false;
    target = value == whenTrue;
    return true;
}

// Add a serial signal unless it shares a channel with one added before.
bool addSignal(SignalKind kind, std::string_view value, DeviceOptions& device) {
    // Repeating an option such as uart= adds another signal, where repeating a plain option
    // replaces the earlier value. Two signals that both use channel 3 share mask bit 0x8, so the
    // second is refused and the whole list with it.
    auto spec = parseSignal(kind, value);
    if (!spec) return false;
    for (const SignalSpec& other : device.serialSignals)
        if (other.mask() & spec->mask()) return false;
    device.serialSignals.push_back(std::move(*spec));
    return true;
}

// "A:B:C": the items between colons, empty ones kept.
std::vector<std::string> colonItems(std::string_view value) {
    std::vector<std::string> items;
    for (;;) {
        const auto colon = value.find(':');
        items.emplace_back(trim(value.substr(0, colon)));
        if (colon == std::string_view::npos) return items;
        value.remove_prefix(colon + 1);
    }
}

// "2" or "1:3": devices counted from 1, up to the most a bus holds.
bool setBusy(std::string_view value, BusOptions& options) {
    options.busy.clear();
    for (const std::string& item : colonItems(value)) {
        int device = 0;
        if (!setNumber(item, device, kMaxDevices) || device < 1) return false;
        options.busy.push_back(device);
    }
    return true;
}

// "A:B:C": serials a string descriptor carries exactly (the emulated bus sends one UTF-16 unit a
// byte), so both kits report what was given, never a part of it that names another device.
bool setSerials(std::string_view value, BusOptions& options) {
    constexpr std::size_t kMostUnits = 126;  // (255 - 2) / 2: a one-byte descriptor length
    options.serials = colonItems(value);
    return std::all_of(options.serials.begin(), options.serials.end(), [](const std::string& serial) {
        return serial.size() <= kMostUnits &&
               std::all_of(serial.begin(), serial.end(), [](unsigned char c) { return c > 0 && c < 0x80; });
    });
}

using Setter = std::function<bool(std::string_view, bool hasValue, BusOptions&)>;

// Every option: its setter gets the value text and whether "=value" was given at all.
const std::map<std::string_view, Setter>& setters() {
    constexpr uint64_t kU32 = 0xFFFFFFFFu;
    constexpr uint64_t kU64 = ~uint64_t{0};
    static const std::map<std::string_view, Setter> table = {
        {"type", [](auto v, bool, BusOptions& o) { return setNumber(v, o.device.productId, 0xFFFF); }},
        {"devices", [](auto v, bool, BusOptions& o) { return setNumber(v, o.devices, kMaxDevices); }},
        {"serial", [](auto v, bool, BusOptions& o) { return setSerials(v, o); }},
        {"busy", [](auto v, bool, BusOptions& o) { return setBusy(v, o); }},
        {"hwinfo", [](auto v, bool, BusOptions& o) { return setNumber(v, o.device.hardwareInfo, kU32); }},
        {"board",
         [](auto v, bool, BusOptions& o) {
             bool wide = false;
             if (!setChoice(v, wide, "wide", "narrow")) return false;
             o.device.hardwareInfo = (o.device.hardwareInfo & 0xFF00FFFFu) | (wide ? 0x00020000u : 0u);
             return true;
         }},
        {"kitversion", [](auto v, bool, BusOptions& o) { return setNumber(v, o.kitVersion, kU32); }},
        {"driver", [](auto v, bool, BusOptions& o) { return setChoice(v, o.driverFails, "fail", "ok"); }},
        {"register", [](auto v, bool, BusOptions& o) { return setChoice(v, o.registerFails, "fail", "ok"); }},
        {"trace",
         [](auto v, bool, BusOptions& o) {
             o.tracePath = std::string(v);
             return !v.empty();
         }},
        {"usbtiming", [](auto v, bool, BusOptions& o) { return setChoice(v, o.usbTiming, "hs", "off"); }},
        {"turnaround", [](auto v, bool, BusOptions& o) { return setDuration(v, o.turnaround); }},
        {"clock", [](auto v, bool, BusOptions& o) { return setClock(v, o.device); }},
        {"arm", [](auto v, bool, BusOptions& o) { return setDuration(v, o.device.armDelay); }},
        {"stop", [](auto v, bool, BusOptions& o) { return setDuration(v, o.device.stopDelay); }},
        {"seed", [](auto v, bool, BusOptions& o) { return setNumber(v, o.device.seed, kU32); }},
        {"fail",
         [](auto v, bool, BusOptions& o) { return setNumber(v, o.device.faults.failTransfer, kU64); }},
        {"unplug", [](auto v, bool, BusOptions& o) { return setNumber(v, o.device.faults.unplugAt, kU64); }},
        {"mute", [](auto v, bool, BusOptions& o) { return setNumber(v, o.device.faults.muteAt, kU64); }},
        {"short", [](auto v, bool, BusOptions& o) { return setNumber(v, o.device.faults.shortReply, kU64); }},
        {"nstatus",
         [](auto v, bool, BusOptions& o) { return setNumber(v, o.device.faults.dropNStatusAt, kU32); }},
        {"noconfdone",
         [](auto, bool hasValue, BusOptions& o) {
             o.device.faults.neverConfDone = true;
             return !hasValue;
         }},
        {"badprops",
         [](auto v, bool hasValue, BusOptions& o) {
             auto& f = o.device.faults.corruptProperties;
             if (!hasValue || v == "channel")
                 f = PropertyFault::Channel;
             else if (v == "depth")
                 f = PropertyFault::Depth;
             else
                 return false;
             return true;
         }},
        {"uart", [](auto v, bool, BusOptions& o) { return addSignal(SignalKind::Uart, v, o.device); }},
        {"spi", [](auto v, bool, BusOptions& o) { return addSignal(SignalKind::Spi, v, o.device); }},
        {"i2c", [](auto v, bool, BusOptions& o) { return addSignal(SignalKind::I2c, v, o.device); }},
    };
    return table;
}

// Where the first item ends: the first comma that no backslash escapes.
std::size_t itemEnd(std::string_view list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Skips the escaped character too, so in "a\,b,c" the item ends at the second comma. After
        // a doubled backslash a comma does separate. A backslash at the very end runs past the
        // size and ends the loop. The escapes themselves stay in the item.
        if (list[i] == '\\')
            ++i;
        else if (list[i] == ',')
            return i;
    }
    return std::string_view::npos;
}

}  // namespace

std::string serialOf(const BusOptions& options, std::size_t index) {
    if (index < options.serials.size()) return options.serials[index];
    return "VIRTUAL-" + std::to_string(index + 1);
}

bool heldElsewhere(const BusOptions& options, std::size_t index) {
    return std::find(options.busy.begin(), options.busy.end(), static_cast<int>(index + 1)) !=
           options.busy.end();
}

std::optional<Nanos> parseDuration(std::string_view text) {
    const auto ns = units::parseTimeNs(text);
    if (!ns) return std::nullopt;
    return Nanos{*ns};
}

std::optional<BusOptions> parseOptions(std::string_view list, std::string* error) {
    // Starts from the defaults and is returned only when every item was accepted, so a caller
    // never sees half-applied options.
    BusOptions options;
    while (!list.empty()) {
        const auto comma = itemEnd(list);
        // Without a comma the length is npos, and substr then takes the whole rest.
        const auto item = trim(list.substr(0, comma));
        // The list moves on before the item is looked at. If this came after the continue below,
        // an empty item would repeat forever.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        // Doubled, leading and trailing commas are tolerated, and an empty list gives the
        // defaults.
        if (item.empty()) continue;
        // Only the first equals sign separates, so a value may contain more of them, such as the
        // text of a serial signal.
        const auto equals = item.find('=');
        const auto key = trim(item.substr(0, equals));
        const bool hasValue = equals != std::string_view::npos;
        const auto value = hasValue ? trim(item.substr(equals + 1)) : std::string_view{};
        const auto it = setters().find(key);
        if (it == setters().end()) {
            // The caller may pass a null error. The message quotes the whole item, and on success
            // the string is left as it was.
            if (error) *error = "unknown option '" + std::string(item) + "'";
            return std::nullopt;
        }
        if (!it->second(value, hasValue, options)) {
            if (error) *error = "malformed option '" + std::string(item) + "'";
            return std::nullopt;
        }
    }
    return options;
}

std::optional<uint64_t> parseNumber(std::string_view text) {
    int base = 10;
    // A lone "0x" is too short for this branch. It is read as decimal, stops at the x and is
    // rejected below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text has to be used up, so "12ab" fails. from_chars accepts no blanks and no sign
    // for an unsigned type, and reports a value beyond 64 bits as an error instead of wrapping.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace vantix::virt
