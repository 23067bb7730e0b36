// SPDX-License-Identifier: MIT
#include "viewer/Stacks.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "capture/Capture.h"
#include "decode/Decoders.h"

namespace vantix::viewer {
namespace {

// Works on decoder stacks as plain data: finds where a decoder can be added, words titles, moves
// stacks to a capture with other channel names, ranks search hits and writes the command-line
// text. Titles fall back to the raw id when the decoder list does not know it. Channel bits count
// from 0 inside a setup and from 1 in the CHn text. The functions share no state and leave their
// input stacks unchanged.
std::string decoderName(const std::string& id) {
    const decode::DecoderInfo* info = decode::findDecoder(id);
    return info ? info->name : id;
}

bool outputsAny(const decode::DecoderInfo& lower, const std::vector<std::string>& inputs) {
    return std::any_of(inputs.begin(), inputs.end(), [&](const std::string& input) {
        return std::find(lower.outputs.begin(), lower.outputs.end(), input) != lower.outputs.end();
    });
}

}  // namespace

std::vector<int> stackTargets(const std::vector<decode::Stack>& stacks, const decode::DecoderInfo& upper) {
    std::vector<int> targets;
    if (upper.readsSamples()) return targets;
    for (std::size_t s = 0; s < stacks.size(); ++s) {
        // back() on an empty stack is undefined, so it is passed over; the indices returned still
        // count it.
        if (stacks[s].empty()) continue;
        const decode::DecoderInfo* top = decode::findDecoder(stacks[s].back().id);
        // One output in common is enough; an unknown top decoder never becomes a target.
        if (top && outputsAny(*top, upper.inputs)) targets.push_back(static_cast<int>(s));
    }
    return targets;
}

std::string decoderTitle(const decode::DecoderSetup& setup) {
    std::string channels;
    for (const auto& [id, bit] : setup.channels)
        channels += (channels.empty() ? "" : ", ") + id + "=CH" + std::to_string(bit + 1);
    const std::string name = decoderName(setup.id);
    return channels.empty() ? name : name + " (" + channels + ")";
}

std::string stackTitle(const decode::Stack& stack, int level) {
    std::string out;
    for (int l = 0; l <= level && l < static_cast<int>(stack.size()); ++l)
        out += (l == 0 ? "" : " → ") + decoderTitle(stack[static_cast<std::size_t>(l)]);
    return out;
}

CarriedStacks carryOver(const std::vector<decode::Stack>& stacks, const std::vector<std::string>& from,
                        const std::vector<std::string>& to) {
    CarriedStacks out;
    for (const decode::Stack& stack : stacks) {
        if (stack.empty()) continue;
        decode::Stack moved = stack;
        std::string missing;
        // Only the bottom decoder's channels are remapped. With from {TX, RX} and to {RX, TX}, a
        // channel on bit 1 is RX and moves to bit 0.
        for (auto& [id, bit] : moved.front().channels) {
            const std::string name =
                bit >= 0 && bit < static_cast<int>(from.size()) ? from[static_cast<std::size_t>(bit)] : "";
            const auto at = std::find(to.begin(), to.end(), name);
            // An empty name would match an unnamed channel of the new capture, so it counts as
            // missing and is listed as "?".
            if (name.empty() || at == to.end()) {
                missing += (missing.empty() ? "" : ", ") + id + "=" + (name.empty() ? "?" : name);
                continue;
            }
            bit = static_cast<int>(at - to.begin());
        }
        if (missing.empty()) {
            out.kept.push_back(std::move(moved));
        } else {
            out.dropped.push_back(decoderName(stack.front().id) + " (" + missing + ")");
        }
    }
    return out;
}

int decoderMatchRank(const std::string& typed, const std::string& id, const std::string& name,
                     const std::string& listed) {
    const auto lower = [](std::string s) {
        // tolower is undefined for negative values, which a plain char can hold in UTF-8 text,
        // hence the unsigned step.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string t = lower(typed), i = lower(id), n = lower(name);
    // Empty input matches everything equally, so the dialog's list stays whole.
    if (t.empty()) return 2;
    if (i == t || n == t) return 0;
    if (i.starts_with(t) || n.starts_with(t)) return 1;
    if (lower(listed).find(t) != std::string::npos || i.find(t) != std::string::npos) return 2;
    return -1;
}

std::string setupProblem(const decode::DecoderInfo& info, const decode::DecoderSetup& setup,
                         const std::vector<std::string>& names) {
    const auto signal = [&](int bit) {
        return bit >= 0 && bit < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(bit)]
                                                                : capture::defaultChannelName(bit);
    };
    for (const decode::ChannelInfo& channel : info.channels) {
        if (channel.required && !setup.channels.count(channel.id))
            return channel.name + " のチャンネルを選んでください";
    }
    if (info.readsSamples() && !info.channels.empty() && setup.channels.empty())
        return "チャンネルを 1 つ以上選んでください";
    // Two inputs on one signal is a slip, never a wiring.
    for (auto a = setup.channels.begin(); a != setup.channels.end(); ++a) {
        for (auto b = std::next(a); b != setup.channels.end(); ++b) {
            if (a->second != b->second) continue;
            const decode::ChannelInfo* first = info.channel(a->first);
            const decode::ChannelInfo* second = info.channel(b->first);
            return (first ? first->name : a->first) + " と " + (second ? second->name : b->first) +
                   " が同じ信号「" + signal(a->second) + "」です";
        }
    }
    // A baud or bit rate, or a frequency, that the decoder divides by: the decoding library's rule.
    for (const decode::OptionInfo& option : info.options) {
        const auto given = setup.options.find(option.id);
        if (given == setup.options.end() || !option.values.empty() ||
            !decode::refusedRate(option, given->second))
            continue;
        return "「" + option.desc + "」は " +
               (decode::rateFloor(option) == decode::RateFloor::AboveZero ? "0 より大きく" : "0 以上に") +
               "してください";
    }
    return {};
}

std::string stackSpec(const decode::Stack& stack) {
    std::string spec;
    for (const decode::DecoderSetup& setup : stack) {
        if (!spec.empty()) spec += ",";
        spec += setup.id;
        for (const auto& [id, bit] : setup.channels) spec += ":" + id + "=CH" + std::to_string(bit + 1);
        for (const auto& [id, value] : setup.options) spec += ":" + id + "=" + decode::optionText(value);
    }
    return spec;
}

}  // namespace vantix::viewer
