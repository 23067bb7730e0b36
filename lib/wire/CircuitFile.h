// SPDX-License-Identifier: MIT
// Circuit files: which file a mode loads, how its text is read and summed, and the command
// plan that carries its values to the configuration port of module 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantix::wire {

// How lines 0..L-2 of a file travel to the device.
enum class TransferPath {
    Older,   // DeviceType 1..5: nine 242 and one 243 per line
    Newer8,  // DeviceType 6.., narrow board: two 242 per line
    Block,   // DeviceType 6.., wide board: staged, 32 x 246 per 64-line block
};

inline constexpr int kOlderLineValues = 77;
inline constexpr int kNewerLineValues = 16;
inline constexpr int kBlockLines = 64;
inline constexpr std::size_t kMaxStagedLines = 7875;
// A circuit file is refused unread above this size: the largest shipped file is 226 KB and no
// instrument's configuration stream comes near 16 MB, so a bigger file is the wrong file.
inline constexpr std::size_t kMaxCircuitFileBytes = std::size_t{16} << 20;

// Return the BaseName for the pair: nullopt when modeName is none of the fourteen modes,
// an empty view when the mode has no file for this DeviceType.
std::optional<std::string_view> circuitBaseName(std::string_view modeName, int32_t deviceType);

// Pick the transfer path for the model and board.
TransferPath transferPath(int32_t deviceType, uint32_t hardwareInfo);

// Return the number of values a line other than the last carries on the path.
int lineValues(TransferPath path);

// A circuit file parsed once into bytes, ready to send without further text work.
struct CircuitImage {
    std::vector<uint8_t> body;  // lines 0..L-2, lineValues() bytes each (the staging buffer)
    std::vector<uint8_t> last;  // the values of the last line
    std::size_t lines = 0;      // L
    uint32_t sum = 0;           // sum of every complete field
};

enum class ParseStatus {
    Ok,
    NotANumber,     // a field's characters, spaces left out, are not a decimal number
    ValueTooLarge,  // a field above 255
    ShortLine,      // a line other than the last carries fewer values than its path sends
};

// Parse a whole file for a path into image (replacing its contents; left empty on a refusal).
ParseStatus parseCircuit(std::string_view text, int valuesPerLine, CircuitImage& image);

// Tell whether the configuration sequence can carry the image on the path: it is not empty,
// every checkpoint step is non-zero and the block path's staging buffer holds it.
bool carriable(const CircuitImage& image, TransferPath path);

// What the command plan drives: module 0's configuration port and the progress display.
class ConfigPort {
public:
    virtual ~ConfigPort() = default;
    // Send command `code` to module 0; payload byte j carries bytes[j] (at most 32).
    virtual void send(int32_t code, std::span<const uint8_t> bytes) = 0;
    // Read the configuration status byte (command 245); a failed read yields 0.
    virtual uint8_t readStatus() = 0;
    virtual void showProgress() = 0;
    virtual void setProgress(int position) = 0;
    virtual void closeProgress() = 0;
};

enum class ConfigOutcome { Configured, NStatusLow, NotConfigured };

// Run the whole configuration sequence for a carriable image, from 241 to the final status.
ConfigOutcome runConfiguration(const CircuitImage& image, TransferPath path, ConfigPort& port);

}  // namespace vantix::wire
