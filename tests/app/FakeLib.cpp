// SPDX-License-Identifier: MIT
// The recording stand-in's trampolines: plain functions that forward to the current instance.
#include "tests/app/FakeLib.h"

#include <cstring>

namespace vantix::app::test {

// The api table holds plain function pointers with no context argument, so the trampolines find
// their instance through this pointer.
FakeLib* FakeLib::current = nullptr;

namespace {

// Needs a living FakeLib: the pointer is dereferenced unchecked.
FakeLib& fake() {
    return *FakeLib::current;
}

// The device type is delivered even when openResult reports a failure or a warning.
int32_t openUsb(int32_t* deviceType) {
    fake().calls.push_back(Call("OpenUSB"));
    *deviceType = fake().deviceType;
    return fake().openResult;
}

void usbClose() {
    fake().calls.push_back(Call("USB_Close"));
}

int32_t sendCommand(int32_t module, int32_t code, int32_t byteCount, const uint32_t* data, int32_t) {
    Call call("SendCommand", module, code, byteCount);
    // byteCount is in bytes and the payload in 32-bit words: 8 bytes record two words, 0 bytes an
    // empty payload.
    call.payload.assign(data, data + byteCount / 4);
    fake().calls.push_back(call);
    // The failing command is still recorded above, so a test can see that it was sent.
    return code == fake().failCode ? fake().failCodeResult : 0;
}

int32_t receiveData(int32_t module, int32_t code, int32_t byteCount, uint32_t* data, int32_t) {
    fake().calls.push_back(Call("ReceiveData", module, code, byteCount));
    // Clears the full requested size first, so the second word of an 8-byte read is 0 and codes
    // other than 225 and 48 read as zeros.
    std::memset(data, 0, byteCount);
    if (code == 225) data[0] = fake().hardwareInfo;
    if (code == 48) {
        // The status word is filled in even when statusResult is a failure, so the caller has to
        // go by the result.
        data[0] = fake().status(module);
        return fake().statusResult;
    }
    return 0;
}

int32_t getLibVersion() {
    fake().calls.push_back(Call("GetLibVersion"));
    return fake().libVersion;
}

int32_t downLoad(int32_t, uint32_t, const char* modeName, const char* folder) {
    fake().calls.push_back(Call("DownLoad"));
    // Assigning to a QByteArray copies the text, so the test can compare it after the caller's
    // strings are gone.
    fake().downloadMode = modeName;
    fake().downloadFolder = folder;
    return fake().downloadResult;
}

int32_t checkProperty(int32_t, ModuleProperties* props, int32_t* table, int32_t* counts) {
    fake().calls.push_back(Call("CheckProperty"));
    *props = fake().props;
    // The caller's tables arrive as flat int32_t pointers and must have room for a whole
    // ModuleTable and ModuleCounts.
    std::memcpy(table, fake().table, sizeof(ModuleTable));
    std::memcpy(counts, fake().counts, sizeof(ModuleCounts));
    return fake().checkResult;
}

int32_t readLogiData(int32_t slot, int32_t, uint32_t, uint32_t statusWord, const char*,
                     const ModuleProperties*, const int32_t*, uint8_t* samples) {
    Call call("ReadLogiData");
    call.slot = slot;
    call.statusWord = statusWord;
    fake().calls.push_back(call);
    // The callback runs before the result is returned, whatever that result is, so a test can
    // script a failed transfer that has already overwritten the caller's buffer.
    if (fake().readout) fake().readout(slot, samples);
    return fake().readoutResult;
}

int32_t sendGenData(int32_t slot, uint32_t, const int32_t*, const uint8_t*) {
    Call call("SendGenData");
    call.slot = slot;
    fake().calls.push_back(call);
    return fake().uploadResult;
}

// Only notes the wait, so tests check its length without spending the time.
void sleepMs(int ms) {
    fake().sleeps.push_back(ms);
}

}  // namespace

FakeLib::FakeLib() {
    current = this;
}
FakeLib::~FakeLib() {
    current = nullptr;
}

// The table is three rows of eight, indexed by slot: module, channels, data count. The first
// analyzer fills entries 0, 8 and 16, the second 1, 9 and 17. The props records go by module
// number instead.
void FakeLib::addAnalyzer(int32_t module, int32_t channels, int32_t dataCount, int32_t version) {
    const int slot = counts[0]++;
    table[slot] = module;
    table[8 + slot] = channels;
    table[16 + slot] = dataCount;
    props.Kind[module] = VANTIX_KIND_ANALYZER;
    props.Version[module] = version;
}

void FakeLib::addGenerator(int32_t module, int32_t channels, int32_t dataCount, int32_t version,
                           int32_t revision) {
    // Generator slots start at 4, so the first generator fills entries 4, 12 and 20.
    const int slot = 4 + counts[1]++;
    table[slot] = module;
    table[8 + slot] = channels;
    table[16 + slot] = dataCount;
    props.Kind[module] = VANTIX_KIND_GENERATOR;
    props.Version[module] = version;
    props.Revision[module] = revision;
}

// The initialisers are positional and have to follow the member order of VantixApi.
VantixApi FakeLib::api() const {
    return VantixApi{&openUsb,  &usbClose,      &sendCommand,  &receiveData, &getLibVersion,
                     &downLoad, &checkProperty, &readLogiData, &sendGenData, &sleepMs};
}

// Keeps the order of sending and drops the byte count, so tests compare whole command sequences
// with ==.
std::vector<Sent> FakeLib::sent() const {
    std::vector<Sent> out;
    for (const Call& c : calls) {
        if (c.fn == "SendCommand") out.push_back({c.module, c.code, c.payload});
    }
    return out;
}

std::vector<Call> FakeLib::callsOf(const std::string& fn) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
        if (c.fn == fn) out.push_back(c);
    }
    return out;
}

int FakeLib::indexOf(const std::string& fn, int32_t code) const {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A negative code matches calls with any code. Comparing two indexes shows which call came
        // first.
        if (calls[i].fn == fn && (code < 0 || calls[i].code == code)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace vantix::app::test
