// SPDX-License-Identifier: MIT
// Bring-up of a virtual type-8 instrument for the benchmarks that measure whole transfers.
#pragma once

#include <string>
#include <string_view>

#include "common/VantixLibIF.h"
#include "lib/Kit.h"
#include "lib/Splash.h"
#include "session/Locate.h"
#include "session/Session.h"
#include "virtual/VirtualKit.h"

namespace vantix::bench {

// Shows nothing: the benchmarks measure transfers and conversion, not drawing.
struct SilentProgress final : Progress {
    void show(std::string_view, std::string_view) override {}
    void setProgress(int) override {}
    void close() override {}
};

// Bring mode up on a virtual type-8 device with the wide or narrow board through the session, as
// the application does; the circuit files are looked for as the programs look for them.
inline bool bringUp(const char* mode, bool wide, session::Session& s) {
    USB_Close();
    if (!virt::configure(std::string("type=8,clock=manual,arm=1ms,stop=1ms,board=") +
                         (wide ? "wide" : "narrow"))) {
        return false;
    }
    setKitForTesting(virt::kit());
    const std::string folder = session::circuitFolder(session::programFolder());
    return !s.bringUp(mode, folder, session::Checking::StopAtFailure);
}

}  // namespace vantix::bench
