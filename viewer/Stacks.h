// SPDX-License-Identifier: MIT
// The viewer's decoder set as stacks, without widgets: each stack is one line of decoders, the
// first reading the samples and each next one reading what the one below it outputs (i2c, then
// eeprom24xx on it), kept as the command line's -P text.
#pragma once

#include <string>
#include <vector>

#include "decode/DecodeRun.h"

namespace vantix::viewer {

// The stacks a decoder that reads no samples can go on: those whose top decoder outputs one of
// its inputs, by index. A decoder that reads samples starts a stack of its own, so it gets none.
std::vector<int> stackTargets(const std::vector<decode::Stack>& stacks, const decode::DecoderInfo& upper);

// "UART (rx=CH1)": one decoder with its channels; a stacked one has none, "24xx EEPROM".
std::string decoderTitle(const decode::DecoderSetup& setup);
// "I2C (scl=CH1, sda=CH2) → 24xx EEPROM": the stack up to and including level.
std::string stackTitle(const decode::Stack& stack, int level);

// The decoders as they go over to a capture whose channels are named to, from one named from: a
// decoder follows its channels by name, so a file whose CH1 is another signal does not get a UART
// decoder run over it. A stack whose sample-reading decoder names a channel the new capture lacks
// is dropped whole, its title (under the old names) in dropped.
struct CarriedStacks {
    std::vector<decode::Stack> kept;
    std::vector<std::string> dropped;
};
CarriedStacks carryOver(const std::vector<decode::Stack>& stacks, const std::vector<std::string>& from,
                        const std::vector<std::string>& to);

// How well a decoder matches what was typed in the dialog's search, case ignored: 0 for its id or
// name exactly, 1 for either starting with it, 2 for it anywhere in the listed text, -1 for none;
// "uart" picks UART itself before the decoders stacked on it.
int decoderMatchRank(const std::string& typed, const std::string& id, const std::string& name,
                     const std::string& listed);

// What keeps a decoder set up in the dialog from running, in Japanese, channels named by names;
// empty when it can run. The decoding library's own check says the same in the command line's
// English, too late and in the wrong language for the dialog.
std::string setupProblem(const decode::DecoderInfo& info, const decode::DecoderSetup& setup,
                         const std::vector<std::string>& names);

// The stack as one -P argument ("i2c:scl=CH1:sda=CH2,eeprom24xx"), channels named CHn.
std::string stackSpec(const decode::Stack& stack);

}  // namespace vantix::viewer
