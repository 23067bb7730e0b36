// SPDX-License-Identifier: MIT
// The progress window, reached through its Qt module: loaded on the first show in a process that
// runs a QApplication, so the library itself needs no Qt and loads none into other hosts.
#include "lib/SplashWindow.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "lib/SplashModule.h"

namespace vantix {
namespace {

constexpr const char* kModuleFile = "libvantix_splash_qt.so";
// QCoreApplication::self, the running application or null; exported by Qt Core.
constexpr const char* kApplicationSymbol = "_ZN16QCoreApplication4selfE";

// Whether the process has loaded the Qt Core the module was built with and made an application.
// RTLD_NOLOAD finds Qt wherever the host loaded it, without ever loading it here.
bool qtApplicationExists() {
    void* qt = ::dlopen(VANTIX_QT_CORE_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (qt == nullptr) return false;
    auto* const* self = static_cast<void* const*>(::dlsym(qt, kApplicationSymbol));
    const bool exists = self != nullptr && *self != nullptr;
    ::dlclose(qt);
    return exists;
}

// The folder of the object holding this code (the library, or a test program linking it).
std::string ownFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&qtApplicationExists), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// VANTIX_SPLASH_MODULE when set, else beside the library (the build's folder), else in the
// library's vantix/ folder (an install). The module stays loaded: the window it made may outlive
// this library's unload while its QApplication runs.
const VantixSplashModule* loadModule() {
    std::string candidates[3];
    if (const char* named = std::getenv("VANTIX_SPLASH_MODULE"); named != nullptr && *named != '\0') {
        candidates[0] = named;
    } else {
        const std::string folder = ownFolder();
        candidates[1] = folder + "/" + kModuleFile;
        candidates[2] = folder + "/vantix/" + kModuleFile;
    }
    for (const std::string& path : candidates) {
        if (path.empty()) continue;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) continue;
        auto entry = reinterpret_cast<VantixSplashModuleEntryFn>(::dlsym(handle, VANTIX_SPLASH_MODULE_ENTRY));
        const VantixSplashModule* module = entry != nullptr ? entry() : nullptr;
        if (module != nullptr && module->abi == VANTIX_SPLASH_MODULE_ABI) return module;
        ::dlclose(handle);
    }
    return nullptr;
}

struct ModuleState {
    bool tried = false;
    const VantixSplashModule* module = nullptr;
};

ModuleState& moduleState() {
    static ModuleState state;
    return state;
}

// Loaded once per process; a missing module leaves the text bar or nothing, as without Qt.
const VantixSplashModule* module() {
    ModuleState& s = moduleState();
    if (!s.tried) {
        s.tried = true;
        s.module = loadModule();
    }
    return s.module;
}

class ModuleProgress final : public Progress {
public:
    void show(std::string_view caption, std::string_view message) override {
        module()->show(caption.data(), caption.size(), message.data(), message.size());
    }
    void setProgress(int position) override { module()->setProgress(position); }
    void close() override { module()->close(); }
};

}  // namespace

Progress* splashWindow() {
    if (!qtApplicationExists()) return nullptr;
    const VantixSplashModule* m = module();
    if (m == nullptr || m->available() == 0) return nullptr;
    static ModuleProgress progress;  // holds no Qt object
    return &progress;
}

void destroySplashWindow() {
    if (const VantixSplashModule* m = moduleState().module) m->destroy();
}

}  // namespace vantix
