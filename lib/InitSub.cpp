// SPDX-License-Identifier: MIT
// The library version, the DownLoad export and the circuit property query.
#include "lib/InitSub.h"

#include <array>
#include <cstring>

#include "common/VantixLibIF.h"
#include "common/protocol/Commands.h"
#include "common/protocol/Models.h"
#include "lib/ExportLock.h"
#include "lib/wire/ExpectedSums.h"
#include "lib/wire/PropertyWord.h"

namespace {

namespace cmd = vantix::cmd;
namespace models = vantix::models;
namespace wire = vantix::wire;

constexpr int32_t kModules = VANTIX_MODULE_NUMBERS;
// Analyzers take table slots 0 to 3 and generators 4 to 7.
constexpr int32_t kSlotsPerKind = 4;

// Read module m's property word; a failed read yields 0.
uint32_t readPropertyWord(int32_t deviceType, int32_t module) {
    // The two replies differ in where the property word sits: the wide read has it in the first
    // word, the status read in the second. A failed read ends up as 0 and is decoded like a real
    // word of 0, so one silent module does not stop the query.
    std::array<uint32_t, 2> reply{};
    if (wire::readsWideProperty(deviceType, module)) {
        const int32_t r =
            ReceiveData(module, cmd::kReadWideProperty, cmd::kWidePropertyReplyBytes, reply.data(), 1);
        return r == VANTIX_OK ? reply[0] : 0;
    }
    const int32_t r = ReceiveData(module, cmd::kReadStatus, cmd::kStatusReplyBytes, reply.data(), 1);
    return r == VANTIX_OK ? reply[1] : 0;
}

// The first four module numbers of a kind, in ascending order, and how many there are (at most 4).
struct KindSlots {
    // Unused entries stay 0, which is also a valid module number, so readers must go by count.
    std::array<int32_t, kSlotsPerKind> modules{};
    int32_t count = 0;
};

KindSlots findKind(const std::array<wire::PropertyFields, kModules>& fields, int32_t kind) {
    KindSlots slots;
    // The scan stops at the fourth match. With a kind on modules 1, 2, 5, 6 and 9, the result is
    // 1, 2, 5, 6 and module 9 is left out.
    for (int32_t m = 0; m < kModules && slots.count < kSlotsPerKind; ++m) {
        if (fields[static_cast<size_t>(m)].kind == kind)
            slots.modules[static_cast<size_t>(slots.count++)] = m;
    }
    return slots;
}

// Store channel and data counts of a kind's valid slots, then zero the rest; 0 or the first error.
int32_t fillCounts(const std::array<wire::PropertyFields, kModules>& fields, const KindSlots& slots,
                   int32_t kind, int32_t firstSlot, int32_t* table, int32_t channelError,
                   int32_t depthError) {
    // s counts within the kind while firstSlot shifts it to the kind's part of the table: the
    // second generator has s = 1 and lands in slot 5. An unknown channel or depth code returns at
    // once, leaving earlier slots filled and the unused ones not yet zeroed.
    for (int32_t s = 0; s < slots.count; ++s) {
        const wire::PropertyFields& f = fields[static_cast<size_t>(slots.modules[static_cast<size_t>(s)])];
        const auto channels = wire::channelCount(kind, f.channelCode);
        if (!channels) return channelError;
        table[models::kTableChannels + firstSlot + s] = *channels;
        const auto depth = wire::dataCount(f);
        if (!depth) return depthError;
        table[models::kTableDataCounts + firstSlot + s] = *depth;
    }
    for (int32_t s = slots.count; s < kSlotsPerKind; ++s) {
        table[models::kTableChannels + firstSlot + s] = 0;
        table[models::kTableDataCounts + firstSlot + s] = 0;
    }
    return VANTIX_OK;
}

}  // namespace

// Takes no lock, as it returns a constant and touches neither the device nor shared state.
extern "C" VANTIX_API int32_t GetLibVersion(void) {
    return VANTIX_LIB_VERSION;
}

extern "C" VANTIX_API int32_t DownLoad(int32_t deviceType, uint32_t hardwareInfo, const char* modeName,
                                       const char* folder) {
    const vantix::ExportLock lock;
    // Passing the sum table as a function lets tests call downloadCircuit with their own sums.
    // That function takes no lock for the whole sequence, so it is held here.
    return vantix::downloadCircuit(deviceType, hardwareInfo, modeName, folder, &wire::expectedSum);
}

extern "C" VANTIX_API int32_t CheckProperty(int32_t deviceType, ModuleProperties* props, int32_t* moduleTable,
                                            int32_t* moduleCounts) {
    const vantix::ExportLock lock;
    if (props == nullptr || moduleTable == nullptr || moduleCounts == nullptr) return VANTIX_ERR_ARGUMENT;
    // Clears what an earlier query left, so the structure holds this query's values alone.
    std::memset(props, 0, sizeof(ModuleProperties));
    std::array<wire::PropertyFields, kModules> fields{};
    bool present = false;
    for (int32_t m = 0; m < kModules; ++m) {
        const uint32_t word = readPropertyWord(deviceType, m);
        const auto i = static_cast<size_t>(m);
        // The layout is chosen by the same test readPropertyWord used to pick the command. The two
        // must agree, or a word would be decoded with the other layout's fields.
        fields[i] =
            wire::readsWideProperty(deviceType, m) ? wire::decodeLayoutB(word) : wire::decodeLayoutA(word);
        const wire::PropertyFields& f = fields[i];
        props->PropertyWord[i] = word;
        props->Version[i] = f.version;
        props->Revision[i] = f.revision;
        props->Kind[i] = f.kind;
        props->DepthCode[i] = f.depthCode;
        props->ChannelCode[i] = f.channelCode;
        props->TrimFlag[i] = f.trimFlag ? 1 : 0;
        props->DeepMemoryFlag[i] = f.deepMemoryFlag ? 1 : 0;
        // One module of version 3 or 4 is enough to go on. A failed read contributes just the
        // decoding of 0.
        present = present || f.version == 3 || f.version == 4;
    }
    // By now props is filled for all modules, but moduleTable and moduleCounts have not been
    // touched.
    if (!present) return VANTIX_ERR_NO_MODULE;

    const KindSlots ana = findKind(fields, VANTIX_KIND_ANALYZER);
    const KindSlots gen = findKind(fields, VANTIX_KIND_GENERATOR);
    // Module numbers are written for the slots found; entries past the count keep the caller's
    // values, so moduleCounts tells which are valid.
    for (int32_t s = 0; s < ana.count; ++s) moduleTable[s] = ana.modules[static_cast<size_t>(s)];
    for (int32_t s = 0; s < gen.count; ++s)
        moduleTable[kSlotsPerKind + s] = gen.modules[static_cast<size_t>(s)];
    // Stored ahead of the remaining checks, so the caller has the counts even when an error
    // follows.
    moduleCounts[0] = ana.count;
    moduleCounts[1] = gen.count;
    if (ana.count == 0 && gen.count == 0) return VANTIX_ERR_NO_ANA_GEN;

    // Analyzers are checked first, so their error is the one reported when both kinds have a bad
    // code. A kind without modules skips fillCounts, and its channel and data counts stay as the
    // caller passed them.
    if (ana.count > 0) {
        const int32_t r = fillCounts(fields, ana, VANTIX_KIND_ANALYZER, 0, moduleTable,
                                     VANTIX_ERR_ANA_CHANNELS, VANTIX_ERR_ANA_DEPTH);
        if (r != VANTIX_OK) return r;
    }
    if (gen.count > 0) {
        const int32_t r = fillCounts(fields, gen, VANTIX_KIND_GENERATOR, kSlotsPerKind, moduleTable,
                                     VANTIX_ERR_GEN_CHANNELS, VANTIX_ERR_GEN_DEPTH);
        if (r != VANTIX_OK) return r;
    }
    return VANTIX_OK;
}
