// SPDX-License-Identifier: MIT
// A recording stand-in for the nine exports: every call as one line of text, scripted replies.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "session/Api.h"

namespace vantix::session::test {

// Replies are set before the code under test runs and calls is read afterwards, in the order the
// calls were made. With nothing set, each scripted result is 0.
struct Script {
    int32_t deviceType = 8;
    uint32_t hardwareInfo = 0x00020000;
    ModuleProperties props{};
    ModuleTable table{};
    ModuleCounts counts{};
    // Result of a call by its line's first word ("SendCommand", ...) or by "SendCommand 0/224".
    std::map<std::string, int32_t> results;
    // Fills the sample buffer of a ReadLogiData call; when left empty, the buffer stays as the
    // caller passed it.
    std::function<void(int32_t slot, uint8_t* samples)> readout;
    uint32_t status = 0;
    std::vector<std::string> calls;
};

// One script at a time; api() routes every call to it.
inline Script* script = nullptr;

// The whole line is looked up first, then its first word, then 0 is returned. A command sent with
// data has the value at its end, as in "SendCommand 0/224 5", so the key "SendCommand 0/224" does
// not match it, but "SendCommand" does.
inline int32_t resultOf(const std::string& line) {
    if (auto it = script->results.find(line); it != script->results.end()) return it->second;
    if (auto it = script->results.find(line.substr(0, line.find(' '))); it != script->results.end())
        return it->second;
    return 0;
}

// Logs before looking up the result, so calls scripted to fail are in the list too.
inline int32_t record(const std::string& line) {
    script->calls.push_back(line);
    return resultOf(line);
}

// The functions capture nothing and reach their replies through script, which must point to a live
// Script before the first call. Their order is that of the members of Api.
inline Api recordingApi() {
    return Api{
        [](int32_t* type) {
            *type = script->deviceType;
            return record("OpenUSB");
        },
        [] { record("USB_Close"); },
        [](int32_t module, int32_t code, int32_t bytes, const uint32_t* data, int32_t) {
            std::string line = "SendCommand " + std::to_string(module) + "/" + std::to_string(code);
            // Only the first data word goes into the line; the byte count and further words do
            // not.
            if (bytes > 0) line += " " + std::to_string(data[0]);
            return record(line);
        },
        [](int32_t module, int32_t code, int32_t bytes, uint32_t* data, int32_t) {
            // Clears the buffer first, so codes without a scripted reply read as zeros.
            std::memset(data, 0, static_cast<std::size_t>(bytes));
            if (code == 225) data[0] = script->hardwareInfo;
            if (code == 48) data[0] = script->status;
            return record("ReceiveData " + std::to_string(module) + "/" + std::to_string(code) + " " +
                          std::to_string(bytes));
        },
        [] {
            record("GetLibVersion");
            return int32_t{VANTIX_LIB_VERSION};
        },
        [](int32_t, uint32_t, const char* mode, const char* folder) {
            return record("DownLoad " + std::string(mode) + " " + folder);
        },
        [](int32_t, ModuleProperties* props, int32_t* table, int32_t* counts) {
            *props = script->props;
            // Copies the whole table, so the caller's buffer must be as large as ModuleTable; the
            // same holds for the counts below.
            std::memcpy(table, script->table, sizeof(ModuleTable));
            std::memcpy(counts, script->counts, sizeof(ModuleCounts));
            return record("CheckProperty");
        },
        [](int32_t slot, int32_t, uint32_t, uint32_t word, const char*, const ModuleProperties*,
           const int32_t*, uint8_t* samples) {
            if (script->readout) script->readout(slot, samples);
            return record("ReadLogiData " + std::to_string(slot) + " " + std::to_string(word));
        },
        [](int32_t slot, uint32_t, const int32_t*, const uint8_t*) {
            return record("SendGenData " + std::to_string(slot));
        },
        [](int ms) { record("Sleep " + std::to_string(ms)); },
    };
}

}  // namespace vantix::session::test
