// SPDX-License-Identifier: MIT
// Kit resolution: the plug-in named by VANTIX_KIT, else the built-in libusb kit.
#include "lib/Kit.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace vantix {
namespace {

const VantixKit* testKit = nullptr;

constexpr uint32_t kOldestAbi = 2;

// Plug-ins stay loaded for the process's life: a device opened through one keeps calling
// into it after VANTIX_KIT has moved on, and unloading under it would leave dangling code.
// Each is kept as a full table of this ABI: an older kit's table is shorter than ours, so only
// its own part is copied and what it lacks stays NULL. The copies are never freed either: a
// device may be closed from an exit handler, after the library's statics are destroyed.
std::map<std::string, std::unique_ptr<VantixKit>>& loadedPlugins() {
    static auto* plugins = new std::map<std::string, std::unique_ptr<VantixKit>>;
    return *plugins;
}

std::size_t tableBytes(uint32_t abi) {
    return abi == 2 ? offsetof(VantixKit, describeDevice) : sizeof(VantixKit);
}

// Load the plug-in at path; nullptr when it cannot be loaded, lacks the entry or has an ABI
// this library does not know.
const VantixKit* loadPlugin(const std::string& path) {
    auto& plugins = loadedPlugins();
    if (auto it = plugins.find(path); it != plugins.end()) return it->second.get();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto entry = reinterpret_cast<VantixKitEntryFn>(dlsym(handle, "VantixKitEntry"));
    const VantixKit* kit = entry ? entry() : nullptr;
    if (!kit || kit->abi < kOldestAbi || kit->abi > VANTIX_KIT_ABI) {
        dlclose(handle);
        return nullptr;
    }
    auto copy = std::make_unique<VantixKit>();
    std::memcpy(copy.get(), kit, tableBytes(kit->abi));
    return plugins.emplace(path, std::move(copy)).first->second.get();
}

}  // namespace

const VantixKit* activeKit() {
    if (testKit) return testKit;
    const char* path = std::getenv("VANTIX_KIT");
    if (!path || !*path) return libusbKit();
    return loadPlugin(path);
}

void setKitForTesting(const VantixKit* kit) {
    testKit = kit;
}

}  // namespace vantix
