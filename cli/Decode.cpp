// SPDX-License-Identifier: MIT
// vantix decode: protocol decoders over a saved session file, without the instrument.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <future>
#include <vector>

#include "cli/CaptureInput.h"
#include "cli/Commands.h"
#include "cli/Decoding.h"
#include "cli/Device.h"
#include "cli/Progress.h"
#include "common/TerminalText.h"
#include "export/SigrokSessionReader.h"

namespace vantix::cli {

namespace {

constexpr std::array<OptionSpec, 6> kOptions = {{
    kDecoderOption,
    {"list-decoders", 'L', Value::None, "", "list the installed protocol decoders and exit"},
    kAnnotationOption,
    kJsonOption,
    {"verbose", 'v', Value::None, "", "show each annotation's sample range"},
    kHelpOption,
}};

void printHelp() {
    std::printf(
        "Usage: vantix decode FILE -P DECODER[:KEY=VALUE...] [OPTIONS]\n       vantix decode -L\n\n"
        "Run protocol decoders over a sigrok session file, a VCD or CSV (FILE - reads standard\n"
        "input) and print their annotations, one a line (decoder-row: text). -P and -A are\n"
        "sigrok-cli's; see docs/decoding.md.\n\nOptions:\n%s\n%s",
        optionHelp(kOptions).c_str(), kExitStatusHelp);
}

}  // namespace

int runDecode(std::span<const std::string> args) {
    const ParsedOptions options = parseCommand("decode", kOptions, args, 1);
    if (options.has("help")) {
        printHelp();
        return 0;
    }
    if (options.has("list-decoders")) {
        listDecoders();
        return 0;
    }
    const DecodePlan plan = decodePlanFrom(options);
    if (options.positional.empty())
        throw CliError(kExitUsage, "decode needs a session file (see vantix decode --help)");
    if (!plan.any()) throw CliError(kExitUsage, "decode needs a decoder (-P), e.g. -P uart:rx=CH1");
    const std::string& path = options.positional.front();
    const std::string shown = path == "-" ? "standard input" : path;
    // The input is decoded block by block as it is read: memory stays at a block's.
    std::unique_ptr<DecodeStream> stream;
    int unitSize = 1;
    // Annotations streaming onto the same terminal show the progress themselves.
    TerminalProgress progress(::isatty(STDOUT_FILENO) == 0);
    int64_t total = 0, done = 0;
    const auto onHeader = [&](const exporter::SessionHeader& header) {
        if (!header.note.empty())
            std::fprintf(stderr, "vantix: %s\n", vantix::terminalText(shown + ": " + header.note).c_str());
        logStep("read " + shown + ": " + std::to_string(header.capture.channels) + " channels, " +
                std::to_string(header.capture.sampleCount) + " samples");
        stream = std::make_unique<DecodeStream>(plan, header.capture);
        unitSize = header.capture.unitSize;
        total = header.capture.sampleCount;
        return true;
    };
    // The decoders take a chunk on a second thread while the next one is read: a copy of it, as the
    // reader fills its buffer again. A decoder's failure comes back at the next chunk or the end.
    std::vector<uint8_t> chunk;
    std::future<void> decoding;  // after chunk: a pending decode ends before its samples go
    const auto onSamples = [&](const uint8_t* samples, int64_t count) {
        if (decoding.valid()) decoding.get();
        chunk.assign(samples, samples + count * unitSize);
        decoding = std::async(std::launch::async, [&stream, &chunk, count] {
            stream->feed(chunk.data(), static_cast<uint64_t>(count));
        });
        done += count;
        if (total > 0)
            progress.show("decoding " + terminalText(shown) + ": " + std::to_string(done * 100 / total) +
                          "% of " + std::to_string(total) + " samples");
        return true;
    };
    bool streamed = false;
    try {
        streamed = streamCaptureInput(path, onHeader, onSamples, kExitFailure);
    } catch (...) {
        // A decoder's failure on the chunk before is the one to tell, as it came first.
        if (decoding.valid()) decoding.get();
        throw;
    }
    if (decoding.valid()) decoding.get();
    if (!streamed) {
        // No regular file (readCaptureInput names it), or text on standard input that no temporary
        // file could hold.
        const capture::LogicCapture capture = readCaptureInput(path);
        checkDecoders(plan, capture);
        decodeAndPrint(plan, capture);
        return 0;
    }
    progress.clear();
    return 0;
}

}  // namespace vantix::cli
