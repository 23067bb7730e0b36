// SPDX-License-Identifier: MIT
#include "viewer/ViewState.h"

#include <charconv>

namespace vantix::viewer {
namespace {

constexpr std::string_view kMagic = "vantix-view";
constexpr int kVersion = 1;
// More of either than any capture or set of decoders has: the rest of a forged file is skipped.
constexpr std::size_t kMaxChannels = 64;
constexpr std::size_t kMaxDecoders = 64;

// The first word of line (to a space) and the rest after it.
std::pair<std::string_view, std::string_view> split(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return {line, {}};
    return {line.substr(0, space), line.substr(space + 1)};
}

std::optional<int64_t> number(std::string_view text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// Printable text without line breaks: a name or a -P argument as written.
bool clean(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

std::string viewStateName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return out;
}

std::string viewStatePath(const std::string& capturePath) {
    return capturePath + ".vantix-view";
}

std::string formatViewState(const ViewState& state) {
    std::string out = std::string(kMagic) + ' ' + std::to_string(kVersion) + '\n';
    for (std::size_t c = 0; c < state.channels.size(); ++c) {
        const bool hidden = c < state.hidden.size() && state.hidden[c];
        out += std::string("channel ") + (hidden ? "hidden " : "shown ") + viewStateName(state.channels[c]) +
               '\n';
    }
    for (int which = 0; which < 2; ++which) {
        if (state.cursors[which])
            out += std::string("cursor ") + (which == 0 ? "A " : "B ") +
                   std::to_string(*state.cursors[which]) + '\n';
    }
    for (const std::string& decoder : state.decoders) out += "decoder " + viewStateName(decoder) + '\n';
    return out;
}

std::optional<ViewState> parseViewState(std::string_view text, std::string* error) {
    const auto fail = [error](std::string reason) -> std::optional<ViewState> {
        if (error) *error = std::move(reason);
        return std::nullopt;
    };
    if (text.size() > kViewStateMaxBytes) return fail("ファイルが大きすぎます");
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (lines.empty()) return fail("表示状態のファイルではありません");
    const auto [magic, version] = split(lines.front());
    if (magic != kMagic) return fail("表示状態のファイルではありません");
    const auto v = number(version);
    if (!v || *v < 1) return fail("表示状態のファイルではありません");
    if (*v > kVersion) return fail("新しい版の表示状態です");

    ViewState state;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto [key, rest] = split(lines[i]);
        if (key == "channel") {
            const auto [shown, name] = split(rest);
            if ((shown != "shown" && shown != "hidden") || !clean(name) ||
                state.channels.size() >= kMaxChannels)
                continue;
            state.channels.emplace_back(name);
            state.hidden.push_back(shown == "hidden");
        } else if (key == "cursor") {
            const auto [which, at] = split(rest);
            const auto sample = number(at);
            if (sample && (which == "A" || which == "B")) state.cursors[which == "A" ? 0 : 1] = *sample;
        } else if (key == "decoder") {
            if (clean(rest) && state.decoders.size() < kMaxDecoders) state.decoders.emplace_back(rest);
        }
    }
    return state;
}

}  // namespace vantix::viewer
