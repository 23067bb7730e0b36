// SPDX-License-Identifier: MIT
#include "virtual/Generator.h"

#include <algorithm>

#include "common/protocol/Commands.h"
#include "common/protocol/Status.h"
#include "virtual/Properties.h"

namespace vantix::virt {
namespace {

// Stores an uploaded pattern and replays it against the clock passed in by the caller. Commands
// set addresses, interval and mode and fill the memory; start then expands the chosen words into a
// sample list, and status and outputAt work out the state at a given time from the start and end
// times, without any ticking. Settings that select samples must therefore arrive before the start
// command.
constexpr std::size_t kLengthCodeDepth = 256;  // the length codes of command 160 span this memory

// The cap keeps the memory to 1,048,576 words. The result is at least 1, which the modulo
// operations and the initial end address rely on.
std::size_t memoryDepth(const ModuleSpec& spec) {
    return std::size_t{1} << std::min<unsigned>(spec.depthCode, 20u);
}

}  // namespace

Generator::Generator(const ModuleSpec& spec, Nanos stopDelay)
    : Module(spec),
      stopDelay_(stopDelay),
      channels_(channelCount(spec)),
      memory_(memoryDepth(spec), 0),
      samplesPerWord_(memory_.size(), 1),
      endAddress_(memory_.size() - 1) {}

std::vector<uint8_t> Generator::command(int code, std::span<const uint8_t> payload, Nanos now) {
    const uint32_t value = payloadWord(payload);
    switch (code) {
        case cmd::kStartGeneration:
            start(now);
            break;
        case cmd::kStopGeneration:
            // Cuts short only a run still in progress; one that has already ended keeps its end
            // time.
            if (ran_ && (!endsAt_ || now < *endsAt_)) endsAt_ = now;
            stopDoneAt_ = now + stopDelay_;
            break;
        case cmd::kSetPatternLength:
            lengthCode_ = value;
            break;
        case cmd::kSetOutputInterval:
            // A value with no known interval leaves the previous one in place.
            if (auto interval = generatorInterval(value)) interval_ = *interval;
            break;
        case cmd::kWritePatternWord:
            write(value, blockUpload_ ? 2 : 1);
            break;
        case cmd::kSetRepeatMode:
            once_ = value != 0;
            break;
        case cmd::kBeforeUploadOrStart:
            blockUpload_ = true;
            break;
        case cmd::kWritePatternBlock:
            for (std::size_t i = 0; i < 8; ++i) write(payloadWord(payload, i), 4);
            break;
        case cmd::kSetStartAddress:
            // Also restarts the upload count and returns to one sample per word, so this must come
            // before the words of a new pattern.
            writeAddress_ = startAddress_ = value % memory_.size();
            blockUpload_ = false;
            uploadedWords_ = 0;
            break;
        case cmd::kSetEndAddress:
            endAddress_ = value % memory_.size();
            break;
        default:
            break;  // 165 and the like need no action here
    }
    return {};
}

void Generator::write(uint32_t word, uint8_t samplesPerWord) {
    memory_[writeAddress_] = word;
    samplesPerWord_[writeAddress_] = samplesPerWord;
    writeAddress_ = (writeAddress_ + 1) % memory_.size();
    // Capped at the memory size, because an upload that wraps overwrites its oldest words.
    uploadedWords_ = std::min(uploadedWords_ + 1, memory_.size());
}

std::vector<uint32_t> Generator::playedSamples() const {
    std::size_t first = 0;
    std::size_t words = memory_.size();
    if (addressRange()) {
        first = startAddress_;
        // The range may wrap and includes both ends: in 256 words, start 6 and end 2 give 252 + 1
        // = 253 words.
        words = (endAddress_ + memory_.size() - startAddress_) % memory_.size() + 1;
    } else if (memory_.size() == kLengthCodeDepth) {
        // Code 4 plays 16 words; codes of 31 and up play the whole memory without reaching the
        // shift.
        words = lengthCode_ < 31 ? std::min(memory_.size(), std::size_t{1} << lengthCode_) : memory_.size();
    } else if (uploadedWords_ > 0) {
        // Length codes stop at 256 words: a deeper memory plays what its last upload wrote.
        first = startAddress_;
        words = uploadedWords_;
    }
    const uint32_t mask = channels_ >= 32 ? 0xFFFFFFFFu : (1u << channels_) - 1;
    std::vector<uint32_t> samples;
    for (std::size_t i = 0; i < words; ++i) {
        const std::size_t address = (first + i) % memory_.size();
        for (int k = 0; k < samplesPerWord_[address]; ++k) {
            const int shift = k * channels_;
            // Samples beyond the 32-bit word read as 0, such as the third and fourth of a
            // four-sample word with 16 channels.
            samples.push_back(shift < 32 ? (memory_[address] >> shift) & mask : 0u);
        }
    }
    return samples;
}

void Generator::start(Nanos now) {
    // A snapshot, so uploads during a run do not change what it plays.
    playing_ = playedSamples();
    ran_ = true;
    startedAt_ = now;
    endsAt_.reset();
    // A single pass of 256 samples at 100 ns ends 25.6 µs after the start. An empty pattern ends
    // at once.
    if (once_ || playing_.empty()) endsAt_ = now + interval_ * static_cast<int64_t>(playing_.size());
}

uint32_t Generator::status(Nanos now) {
    uint32_t word = 0;
    if (ran_ && (!endsAt_ || now < *endsAt_)) word |= status::kGenerating;
    if (now < stopDoneAt_) word |= status::kGeneratorStopping;
    return word;
}

std::optional<uint32_t> Generator::outputAt(Nanos t) const {
    if (!ran_ || t < startedAt_ || (endsAt_ && t >= *endsAt_) || playing_.empty()) return std::nullopt;
    // Division rounds down, so each sample holds for a whole interval: 250 ns into a run at 100 ns
    // is index 2. The modulo repeats a continuous run.
    const auto index = static_cast<std::size_t>((t - startedAt_) / interval_);
    return playing_[index % playing_.size()];
}

}  // namespace vantix::virt
