// SPDX-License-Identifier: MIT
// vantix-usbbus: run a command with virtual instruments on an emulated USB bus, reached through
// the library's built-in libusb kit.
//   vantix-usbbus [-o OPTIONS] [--] COMMAND [ARGUMENT...]
// OPTIONS is the virtual instrument's option list (as in VANTIX_VIRTUAL, which is read when -o is
// absent); register=fail (or busy=N for device N) makes the interface impossible to claim, as when
// another program holds it, serial= gives the devices' serial numbers, usbtiming=hs puts
// the bus on the high-speed timing model and reports the modeled time at the end.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "virtual/usbbus/EmulatedBus.h"
#include "virtual/usbbus/Preload.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: vantix-usbbus [-o OPTIONS] [--] COMMAND [ARGUMENT...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* fromEnvironment = std::getenv("VANTIX_VIRTUAL");
    std::string list = fromEnvironment ? fromEnvironment : "";
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "-o" && first + 1 < argc) {
            list = argv[++first];
        } else if (arg == "--") {
            ++first;
            break;
        } else if (arg.starts_with("-")) {
            return usage();
        } else {
            break;
        }
    }
    if (first >= argc) return usage();

    std::string error;
    const auto options = vantix::virt::parseOptions(list, &error);
    if (!options) {
        std::fprintf(stderr, "vantix-usbbus: %s\n", error.c_str());
        return 2;
    }
    vantix::usbbus::EmulatedBus bus(
        options->usbTiming ? std::make_unique<vantix::usbbus::UsbTiming>(options->turnaround) : nullptr);
    for (int i = 0; i < options->devices; ++i) {
        const auto index = static_cast<std::size_t>(i);
        bus.plug({options->device, options->registerFails || vantix::virt::heldElsewhere(*options, index),
                  false, vantix::virt::serialOf(*options, index)});
    }

    // The child finds the bus through the testbed's UMOCKDEV_DIR and the preload library, and
    // uses the libusb kit rather than a plug-in.
    vantix::usbbus::addPreloadToEnvironment();
    unsetenv("VANTIX_KIT");
    unsetenv("VANTIX_VIRTUAL");
    const pid_t child = fork();
    if (child < 0) {
        std::perror("vantix-usbbus: fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "vantix-usbbus: %s: %s\n", argv[first], std::strerror(errno));
        _exit(127);
    }
    // The emulated devices live in this process: outlast the command.
    std::signal(SIGINT, SIG_IGN);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (bus.timed()) {
        const std::chrono::duration<double> modeled = bus.modeledTime();
        std::fprintf(stderr, "vantix-usbbus: modeled bus time %.6f s\n", modeled.count());
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
