// SPDX-License-Identifier: MIT
// Choosing the circuit mode after start-up.
#pragma once

#include <string_view>

namespace vantix::app {

class TMainForm;

// Stop every run, close the instrument and bring it up again in mode as the start-up does (the
// download's progress window, the same log lines); the captures of the old circuit are dropped.
// False when the bring-up failed and the run controls are disabled.
bool SwitchMode(TMainForm& form, std::string_view mode);

}  // namespace vantix::app
