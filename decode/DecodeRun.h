// SPDX-License-Identifier: MIT
// One decoding run: stacks of decoders fed with packed logic samples (sample-major, unitSize bytes
// a sample, bit c = channel c, i.e. CH(c+1)), collecting their annotations. The samples are only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decode/Decoders.h"

struct srd_session;
struct srd_decoder_inst;
struct srd_proto_data;

namespace vantix::decode {

struct DecoderSetup {
    std::string id;                              // "uart"
    std::map<std::string, int> channels;         // decoder channel id -> bit of a sample (0 = CH1)
    std::map<std::string, OptionValue> options;  // the ones left out keep the decoder's default
};

// The first decoder reads the samples; each next one is stacked on the one before (i2c, eeprom24xx).
using Stack = std::vector<DecoderSetup>;

struct Annotation {
    uint64_t startSample = 0;
    uint64_t endSample = 0;
    int decoder = 0;                 // index into Run::decoders()
    int row = 0;                     // index into that decoder's rows
    int cls = 0;                     // index into that decoder's classes
    std::vector<std::string> texts;  // the longest first, shorter ones for less room
};

// An annotation as the decoder outputs it: its texts (NULL-terminated, the longest first) are
// libsigrokdecode's, valid only during the call that hands it over.
struct AnnotationView {
    uint64_t startSample = 0;
    uint64_t endSample = 0;
    int decoder = 0;
    int row = 0;
    int cls = 0;
    const char* const* texts = nullptr;
};

struct RunDecoder {
    int stack = 0;  // which of the run's stacks
    int level = 0;  // 0 reads the samples
    const DecoderInfo* info = nullptr;
};

struct SampleFormat {
    int unitSize = 1;           // bytes a sample: 1, 2, 4 or 8
    uint64_t sampleRateHz = 0;  // decoders time bits by it; 0: unknown, for decoders that need none
};

class Run {
public:
    // Checks every decoder, channel and option first; nullptr with a one-line reason in *error.
    static std::unique_ptr<Run> start(const std::vector<Stack>& stacks, SampleFormat format,
                                      std::string* error);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    const std::vector<RunDecoder>& decoders() const { return decoders_; }

    // Decodes the next count samples, in pieces of chunkSamples, checking for cancel() between them.
    // False once a decoder has failed or the run was cancelled; error() says which. The decoders keep
    // their state between calls, so a capture may be fed as it arrives.
    bool feed(const uint8_t* samples, uint64_t count);
    uint64_t samplesFed() const { return fed_.load(); }

    // Any thread: the current or next feed() stops after its current piece.
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }
    const std::string& error() const { return error_; }

    // Annotations output since the last call, in output order; any thread.
    std::vector<Annotation> takeAnnotations();

    // Called on the feeding thread after each piece with the samples fed so far.
    std::function<void(uint64_t fed)> onProgress;
    // When set, each annotation goes here instead of to takeAnnotations(), on the decoder's thread
    // as it is output (libsigrokdecode gives up the interpreter's lock around the call), so a
    // caller in Python can make its objects there and then without a copy. It must not throw;
    // cancel() stops the run.
    std::function<void(const AnnotationView&)> onAnnotation;
    uint64_t chunkSamples = 16384;

private:
    Run() = default;
    static void onOutput(srd_proto_data* data, void* self);
    std::string stackName(int stack) const;  // "i2c,eeprom24xx"
    std::string failureLine(int stack, int decoder, const std::string& logged) const;

    srd_session* session_ = nullptr;
    std::vector<RunDecoder> decoders_;
    std::vector<srd_decoder_inst*> instances_;  // parallel to decoders_
    int unitSize_ = 1;
    std::atomic<uint64_t> fed_{0};
    std::atomic<bool> cancelled_{false};
    std::string error_;
    std::mutex outputMutex_;
    std::vector<Annotation> pending_;
};

struct Samples {
    const uint8_t* data = nullptr;
    uint64_t count = 0;
    SampleFormat format;
};

struct Result {
    std::vector<RunDecoder> decoders;
    std::vector<Annotation> annotations;
    std::string error;  // empty when every sample was decoded
};

// A whole capture at once; progress (fed, total) after each piece, cancel checked between them.
Result decodeAll(const std::vector<Stack>& stacks, const Samples& samples,
                 const std::function<void(uint64_t, uint64_t)>& progress = {},
                 const std::atomic<bool>* cancel = nullptr);

}  // namespace vantix::decode
