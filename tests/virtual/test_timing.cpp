// SPDX-License-Identifier: MIT
// The device clock: how long a capture and a stop show in the status, the step clock the
// application's poll drives, varying alignment, and what the analyzer inputs see.
#include <gtest/gtest.h>

#include <set>

#include "common/protocol/Commands.h"
#include "common/protocol/Status.h"
#include "tests/virtual/KitHost.h"
#include "tests/virtual/LiteralReadout.h"

namespace vantix::virt {
namespace {

using namespace std::chrono_literals;
using test::KitHost;

// Drives the virtual instrument through a KitHost and checks what its status word and captured
// samples show as the clock moves. A test first calls configure() to pick the device type, clock
// and delays, then creates the host, loads the circuit and sends commands. With a manual clock the
// test moves time itself through instrument()->advance(); with a step clock the status reads move
// it.
constexpr int kAnalyzer = 1;
constexpr int kGenerator = 2;
// A 2047-sample trimmed 8-channel analyzer and a 256-word 8-channel generator.
const Circuit kLoop{"TEST-320-1X",
                    {ModuleSpec{kAnalyzer, 1, 3, 1, 3, 11, true}, ModuleSpec{kGenerator, 2, 3, 1, 3, 8}}};

// Status reads until the bits clear, at most limit.
int readsWhileSet(KitHost& host, int module, uint32_t bits, int limit = 100) {
    // Counts only the reads that found a bit set; the read that finds them clear also polls the
    // device but is not counted.
    int reads = 0;
    while (reads < limit && (host.readWords(module, cmd::kReadStatus, 8).at(0) & bits) != 0) ++reads;
    return reads;
}

TEST(VirtualTiming, StepClockLetsThePollSeeACaptureAndAStop) {
    ASSERT_TRUE(configure("type=6,clock=step:50ms"));  // default arm 300 ms, stop 250 ms
    KitHost host;
    host.load(kLoop);
    host.send(kAnalyzer, cmd::kStartCapture);
    EXPECT_EQ(readsWhileSet(host, kAnalyzer, status::kCapturing), 6);  // 50..300 ms still arming
    host.send(kAnalyzer, cmd::kStartCapture);
    // One poll between start and stop, its result unused, so that the stop arrives while the
    // capture is arming.
    host.readWords(kAnalyzer, cmd::kReadStatus, 8);
    host.send(kAnalyzer, cmd::kStopCapture);
    const uint32_t word = host.readWords(kAnalyzer, cmd::kReadStatus, 8).at(0);
    EXPECT_EQ(word & (status::kCapturing | status::kAnalyzerStopping), status::kAnalyzerStopping);
    // The read above already saw the bit, so four polls see the stop: 200 ms of steps, under the
    // 250 ms stop time.
    EXPECT_EQ(readsWhileSet(host, kAnalyzer, status::kAnalyzerStopping), 3);
}

TEST(VirtualTiming, CaptureLengthFollowsTheInterval) {
    // Without an arm delay the sampling time alone decides when the capture ends.
    ASSERT_TRUE(configure("type=8,clock=manual,arm=0ns"));
    KitHost host;
    host.load(kLoop);
    host.send(kAnalyzer, cmd::kSetSampleInterval, {98, 0});  // 1 us: 2047 samples take 2.047 ms
    host.send(kAnalyzer, cmd::kStartCapture);
    instrument()->advance(2046us);
    EXPECT_EQ(host.readWords(kAnalyzer, cmd::kReadStatus, 8).at(0) & status::kCapturing, status::kCapturing);
    // The last microsecond reaches 2047 x 1 us exactly, and at that instant the capture already
    // counts as finished.
    instrument()->advance(1us);
    EXPECT_EQ(host.readWords(kAnalyzer, cmd::kReadStatus, 8).at(0) & status::kCapturing, 0u);
}

TEST(VirtualTiming, RealClockShowsACaptureInProgress) {
    ASSERT_TRUE(configure("type=8"));
    KitHost host;
    host.load(kLoop);
    host.send(kAnalyzer, cmd::kStartCapture);
    EXPECT_EQ(host.readWords(kAnalyzer, cmd::kReadStatus, 8).at(0) & status::kCapturing, status::kCapturing);
}

TEST(VirtualTiming, AlignmentVariesFromCaptureToCapture) {
    ASSERT_TRUE(configure("type=8,clock=manual"));
    KitHost host;
    host.load(kLoop);
    std::set<uint32_t> seen;
    for (int i = 0; i < 16; ++i) {
        host.send(kAnalyzer, cmd::kStartCapture);
        instrument()->advance(1s);
        // The mask keeps bits 2, 3, 4 and 6, so at most 16 different values can turn up.
        seen.insert(host.readWords(kAnalyzer, cmd::kReadStatus, 8).at(0) & 0x5C);
    }
    EXPECT_GE(seen.size(), 4u);
}

// Capture on the loop circuit and read it back with the literal readout.
std::vector<std::vector<uint8_t>> captureLoop(KitHost& host) {
    host.send(kAnalyzer, cmd::kSetSampleInterval, {114, 0});  // 100 ns
    host.send(kAnalyzer, cmd::kStartCapture);
    // Far longer than the 1 ms arm plus 2047 x 100 ns = 204.7 us, so the status read below belongs
    // to a finished capture.
    instrument()->advance(1s);
    test::ReadoutInput in;
    in.module = kAnalyzer;
    in.dataCount = 2047;
    in.trimFlag = true;
    in.deviceType = 8;
    in.hardwareInfo = instrument()->hardwareInfo();
    in.statusWord = host.readWords(kAnalyzer, cmd::kReadStatus, 8).at(0);
    return test::literalReadout(host, in);
}

TEST(VirtualTiming, AnalyzerSeesTheTestSignalOrTheLoopbackCable) {
    ASSERT_TRUE(configure("type=8,clock=manual,arm=1ms"));
    KitHost host;
    host.load(kLoop);
    auto samples = captureLoop(host);
    ASSERT_EQ(samples.size(), 8u);
    // With the generator idle, channel c carries bit c of the sample number: sample 5 (binary 101)
    // has channels 0 and 2 high.
    for (int s = 0; s < 2047; ++s)
        for (int c = 0; c < 8; ++c) ASSERT_EQ(samples[c][s] != 0, ((s >> c) & 1) != 0) << s << " " << c;

    host.send(kGenerator, cmd::kSetStartAddress, {0, 0});
    // 37 is odd, so the 256 words take each byte value once; word 7 is 259 & 0xFF = 3.
    for (uint32_t i = 0; i < 256; ++i) host.send(kGenerator, cmd::kWritePatternWord, {(i * 37) & 0xFF, 0});
    host.send(kGenerator, cmd::kSetOutputInterval, {112, 0});  // 50 ns
    host.send(kGenerator, cmd::kSetRepeatMode, {0, 0});
    host.send(kGenerator, cmd::kStartGeneration);
    // Not a multiple of the 50 ns output interval, so the capture does not start on a generator
    // step.
    instrument()->advance(123ns);
    // Taken before captureLoop, which moves the clock on by a second; the 1 ms is the configured
    // arm time.
    const Nanos trigger = instrument()->clock().now() + 1ms;
    samples = captureLoop(host);
    for (int s = 0; s < 2047; ++s) {
        const uint32_t want = instrument()->generatorOutput(kGenerator, trigger + 100ns * s).value();
        for (int c = 0; c < 8; ++c) ASSERT_EQ(samples[c][s] != 0, ((want >> c) & 1) != 0) << s << " " << c;
    }
}

}  // namespace
}  // namespace vantix::virt
