// SPDX-License-Identifier: MIT
// DownLoad end to end on the in-process virtual instrument with a fuzzed circuit file. The first
// byte picks the model, the board and whether the sum check passes (so the configuration sequence
// itself runs on the file's values); the rest is the file. DownLoad must answer one of its own
// results, and only a configured device counts as loaded.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/VantixLibIF.h"
#include "common/protocol/Commands.h"
#include "lib/InitSub.h"
#include "lib/Kit.h"
#include "lib/Splash.h"
#include "lib/wire/CircuitFile.h"
#include "lib/wire/ExpectedSums.h"
#include "virtual/VirtualKit.h"

namespace {

struct Model {
    int32_t type;
    const char* mode;
};
// One mode with a file per model the virtual instrument emulates.
constexpr Model kModels[] = {
    {1, "50MHz 8ch 2Kbit"},   {2, "50MHz 16ch 1Kbit"},
    {4, "100MHz 16ch 1Kbit"}, {5, "100MHz 8ch 2Kbit"},
    {6, "100MHz 16ch 1Kbit"}, {7, "\xE6\x8A\x98\xE8\xBF\x94\xE3\x81\x97\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
    {8, "200MHz 8ch 32Kbit"}, {9, "66.6MHz 16ch 1Kbit"},
};

struct Quiet final : vantix::Progress {
    void show(std::string_view, std::string_view) override {}
    void setProgress(int) override {}
    void close() override {}
};

const std::string& folder() {
    static const std::string path = [] {
        std::string p = "/tmp/vantix-fuzz-download-" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

bool knownResult(int32_t r) {
    switch (r) {
        case VANTIX_OK:
        case VANTIX_ERR_NOT_OPEN:
        case VANTIX_ERR_WRITE:
        case VANTIX_ERR_READ:
        case VANTIX_ERR_FILE_MISSING:
        case VANTIX_ERR_FILE_CONTENT:
        case VANTIX_ERR_NSTATUS:
        case VANTIX_ERR_CONF_DONE:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static Quiet quiet;
    vantix::setSplashForTesting(&quiet);
    const Model& model = kModels[(data[0] & 7) % std::size(kModels)];
    const bool wide = (data[0] & 8) != 0;
    const bool sumPasses = (data[0] & 16) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto base = vantix::wire::circuitBaseName(model.mode, model.type);
    if (!base || base->empty()) std::abort();
    const std::string file = folder() + std::string(*base) + ".ttf";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<long>(text.size()));

    std::string error;
    if (!vantix::virt::configure(
            "type=" + std::to_string(model.type) + ",board=" + (wide ? "wide" : "narrow"), &error))
        std::abort();
    vantix::setKitForTesting(vantix::virt::kit());
    int32_t type = 0;
    if (OpenUSB(&type) != VANTIX_OK) std::abort();
    uint32_t info[2] = {};
    ReceiveData(vantix::cmd::kConfigModule, vantix::cmd::kReadHardwareInfo, 8, info, 1);

    // The file's own sum, as if the shipped table listed it.
    const auto ownSum = [&](int32_t, std::string_view) -> std::optional<uint32_t> {
        vantix::wire::CircuitImage image;
        const auto path = vantix::wire::transferPath(type, info[0]);
        if (vantix::wire::parseCircuit(text, vantix::wire::lineValues(path), image) !=
            vantix::wire::ParseStatus::Ok)
            return 0;
        return image.sum;
    };
    const int32_t result = sumPasses
                               ? vantix::downloadCircuit(type, info[0], model.mode, folder().c_str(), ownSum)
                               : DownLoad(type, info[0], model.mode, folder().c_str());
    if (!knownResult(result)) std::abort();
    if (result == VANTIX_OK && vantix::virt::instrument()->circuit() == nullptr) std::abort();
    USB_Close();
    vantix::setKitForTesting(nullptr);
    vantix::setSplashForTesting(nullptr);
    return 0;
}
