// SPDX-License-Identifier: MIT
// What the viewer shows of a capture, kept in a small text file beside it ("run.sr.vantix-view"),
// so the session file itself stays as sigrok-cli and PulseView read it: the channels by name with
// whether each is shown, the two cursors and the decoders as -P arguments. The file is read as
// outside input: nothing in it is a path or a command, a line it does not know is skipped, and a
// malformed one only loses what it held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantix::viewer {

struct ViewState {
    std::vector<std::string> channels;  // the capture's names, in order
    std::vector<bool> hidden;           // parallel to channels
    std::optional<int64_t> cursors[2];  // A and B, sample numbers
    // Each stack as one -P argument, its channels named CHn by their place in channels.
    std::vector<std::string> decoders;
};

// A channel name as the side file holds it: control characters, a line break among them, as '?'.
std::string viewStateName(std::string_view name);

// The side file of a capture file.
std::string viewStatePath(const std::string& capturePath);

std::string formatViewState(const ViewState& state);
// nullopt with a one-line reason (in Japanese) for a file that is not one of these, of a newer
// version or too large; within one, unknown or damaged lines are skipped.
std::optional<ViewState> parseViewState(std::string_view text, std::string* error);

// The most a side file may hold; a larger one is refused unread.
constexpr std::size_t kViewStateMaxBytes = 256 * 1024;

}  // namespace vantix::viewer
