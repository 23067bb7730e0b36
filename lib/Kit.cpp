// SPDX-License-Identifier: MIT
// Kit resolution: the plug-in named by VANTIX_KIT, else the built-in libusb kit.
#include "lib/Kit.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <string>

namespace vantix {
namespace {

const VantixKit* testKit = nullptr;

// Plug-ins stay loaded for the process's life: a device opened through one keeps calling
// into it after VANTIX_KIT has moved on, and unloading under it would leave dangling code.
std::map<std::string, const VantixKit*>& loadedPlugins() {
    static std::map<std::string, const VantixKit*> plugins;
    return plugins;
}

// Load the plug-in at path; nullptr when it cannot be loaded, lacks the entry or has another ABI.
const VantixKit* loadPlugin(const std::string& path) {
    auto& plugins = loadedPlugins();
    if (auto it = plugins.find(path); it != plugins.end()) return it->second;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto entry = reinterpret_cast<VantixKitEntryFn>(dlsym(handle, "VantixKitEntry"));
    const VantixKit* kit = entry ? entry() : nullptr;
    if (!kit || kit->abi != VANTIX_KIT_ABI) {
        dlclose(handle);
        return nullptr;
    }
    plugins.emplace(path, kit);
    return kit;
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
