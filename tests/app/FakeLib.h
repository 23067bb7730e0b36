// SPDX-License-Identifier: MIT
// A recording stand-in for libvantix: scripted results and module records, every call logged.
#pragma once

#include <QByteArray>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/VantixApi.h"

namespace vantix::app::test {

struct Call {
    explicit Call(std::string name, int32_t m = -1, int32_t c = -1, int32_t b = 0)
        : fn(std::move(name)), module(m), code(c), bytes(b) {}
    std::string fn;  // export name
    int32_t module = -1;
    int32_t code = -1;
    int32_t bytes = 0;
    std::vector<uint32_t> payload;  // SendCommand's payload words
    uint32_t statusWord = 0;        // ReadLogiData's status word
    int32_t slot = -1;              // ReadLogiData and SendGenData
};

// A command as tests compare it: module, code and payload.
struct Sent {
    int32_t module;
    int32_t code;
    std::vector<uint32_t> payload;
    bool operator==(const Sent&) const = default;
};

// One instance at a time; its api() routes every call to it.
class FakeLib {
public:
    FakeLib();
    ~FakeLib();
    FakeLib(const FakeLib&) = delete;
    FakeLib& operator=(const FakeLib&) = delete;

    int32_t libVersion = VANTIX_LIB_VERSION;
    int32_t openResult = 0;
    int32_t deviceType = 8;
    uint32_t hardwareInfo = 0x00020000;
    int32_t downloadResult = 0;
    int32_t checkResult = 0;
    ModuleProperties props{};
    ModuleTable table{};
    ModuleCounts counts{};
    // StatusWord a module answers to command 48.
    std::function<uint32_t(int32_t module)> status = [](int32_t) { return 0u; };
    // Called by ReadLogiData with the caller's buffer.
    std::function<void(int32_t slot, uint8_t* samples)> readout;
    // Results of the status read (command 48), ReadLogiData and SendGenData.
    int32_t statusResult = 0;
    int32_t readoutResult = 0;
    int32_t uploadResult = 0;
    // Result of SendCommand with this code (any module); 0 for every other code.
    int32_t failCode = -1;
    int32_t failCodeResult = 0;

    std::vector<Call> calls;
    std::vector<int> sleeps;
    QByteArray downloadMode;
    QByteArray downloadFolder;

    // Put a module into the next free analyzer or generator slot of the records.
    void addAnalyzer(int32_t module, int32_t channels, int32_t dataCount, int32_t version = 3);
    void addGenerator(int32_t module, int32_t channels, int32_t dataCount, int32_t version = 3,
                      int32_t revision = 1);

    VantixApi api() const;
    // SendCommand calls in order.
    std::vector<Sent> sent() const;
    // Calls of one export.
    std::vector<Call> callsOf(const std::string& fn) const;
    // Index of the first call of fn (with code, when given) in calls; -1 if none.
    int indexOf(const std::string& fn, int32_t code = -1) const;
    void clearCalls() {
        calls.clear();
        sleeps.clear();
    }

    static FakeLib* current;
};

}  // namespace vantix::app::test
