// SPDX-License-Identifier: MIT
// The vantix program on the virtual instrument. Its step clock moves one second per status read,
// so a capture or a single generation has ended at the first poll whatever the host's speed.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>

#include "tests/cli/CliRunner.h"

namespace vantix::cli::test {
namespace {

// Runs the vantix program on the virtual instrument and checks its messages, the files it writes
// and the commands it sends. The text that onVirtual puts into VANTIX_VIRTUAL sets the model,
// clock, signals and faults. With a trace setting the traffic goes to a pcap file, which
// commandFrames turns into frames for findCode and codes to search. Tests that break one transfer
// first make a traced run to learn its number, so both runs must send the same transfers up to
// that point. Checks that need sigrok-cli or tshark are skipped where the tool is absent.
constexpr const char* kStepClock = "clock=step:1s";

// A caller's text replaces the default completely, so a test that adds a signal, trace or fault
// has to repeat the step clock if it needs it.
RunOptions onVirtual(const std::string& options = kStepClock) {
    return {{{"VANTIX_VIRTUAL", options}}, 0, ""};
}

// Index of the first frame with this code after position from; frames.size() when none.
std::size_t findCode(const std::vector<Frame>& frames, int code, std::size_t from = 0) {
    // A start at or past the end is allowed and gives size() again. Calls can therefore be nested,
    // and one bounds check on the last result covers the whole chain.
    for (std::size_t i = from; i < frames.size(); ++i) {
        if (frames[i].code == code) return i;
    }
    return frames.size();
}

std::vector<int> codes(const std::vector<Frame>& frames, std::size_t from, std::size_t count) {
    std::vector<int> out;
    // The range is cut at the end of the trace, so a trace that is too short gives a shorter list
    // and a failed comparison, not a read past the end.
    for (std::size_t i = from; i < std::min(frames.size(), from + count); ++i) out.push_back(frames[i].code);
    return out;
}

TEST(CliVirtual, ScanShowsTypeModelAndHardwareInfo) {
    // --virtual=TYPE replaces the type in VANTIX_VIRTUAL and keeps the other settings.
    const auto result = runVantix({"scan", "--virtual=6"}, onVirtual("type=3,hwinfo=0x00010000"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "Position      1.2\nSerial        VIRTUAL-1\nBusy          no\n"
              "DeviceType    6\nModel         KV-320\nHardwareInfo  0x00010000 (narrow board)\n"
              "Default mode  100MHz 16ch 1Kbit\n");
}

// Two instruments, the first held by another program: --device reaches the library's choice by
// position and by serial (the held one cannot be opened, the other can), and one not attached is
// named beside those that are.
TEST(CliVirtual, DeviceChoosesOneOfTwoInstruments) {
    const std::string two = "devices=2,busy=1,serial=SN-A:SN-B,clock=step:1s";
    const std::string held =
        "vantix: OpenUSB: cannot open the USB device (result 19, VANTIX_ERR_DEVICE_OPEN); another program "
        "holds "
        "it\n";
    const std::string second = "Position      1.3\nSerial        SN-B\nBusy          no\nDeviceType    8\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // the start of standard output
        std::string err;  // the start of standard error
    };
    const Case cases[] = {
        {{"scan", "--device", "1.3"}, 0, second, ""},
        {{"scan", "--device", "SN-B"}, 0, second, ""},
        {{"capture", "--device", "SN-B", "-w", "20"}, 0, "samples 0..15 of 32638", ""},
        {{"capture", "--device", "1.3", "-w", "20"}, 0, "samples 0..15 of 32638", ""},
        {{"capture", "--device", "1.2"}, 1, "", held},
        {{"generate", "--device", "SN-A", "-p", "CH1=01"}, 1, "", held},
        {{"scan", "--device", "1.9"},
         1,
         "",
         "vantix: OpenUSB: no instrument \"1.9\" (result 33, VANTIX_ERR_NO_DEVICE); attached: 1.2 (serial "
         "SN-A), "
         "1.3 (serial SN-B)\n"},
        {{"capture", "--device", "sn-b"}, 1, "", "vantix: OpenUSB: no instrument \"sn-b\" (result 33"},
        {{"scan", "--json"},
         0,
         "{\"version\":2,\"position\":\"1.2\",\"serial\":\"SN-A\",\"busy\":true,\"device_type\":8,"
         "\"model\":\"KV-340\",\"hardware_info\":null,\"board\":null,\"default_mode\":\"200MHz 8ch "
         "32Kbit\"}\n"
         "{\"version\":2,\"position\":\"1.3\",\"serial\":\"SN-B\",\"busy\":false,\"device_type\":8,"
         "\"model\":\"KV-340\",\"hardware_info\":\"0x00020000\",\"board\":\"wide\",\"default_mode\":\"200MHz "
         "8ch "
         "32Kbit\"}\n",
         ""},
    };
    for (const Case& c : cases) {
        auto args = c.args;
        args.insert(args.begin() + 1, "--virtual");
        SCOPED_TRACE(testing::PrintToString(args));
        const auto result = runVantix(args, onVirtual(two));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
        EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
        if (c.err.empty()) {
            EXPECT_EQ(result.err, "");
        }
    }
    // Without --device two instruments are still one too many to guess between; the message
    // names the way to choose.
    const auto unchosen = runVantix({"capture", "--virtual"}, onVirtual("devices=2,clock=step:1s"));
    EXPECT_EQ(unchosen.exitCode, 1);
    EXPECT_EQ(unchosen.err,
              "vantix: OpenUSB: more than one instrument is connected (result 35, VANTIX_WARN_SEVERAL); "
              "choose one with --device POSITION or --device SERIAL (vantix scan lists them)\n");
}

TEST(CliVirtual, ScanFailuresNameTheResult) {
    const std::pair<const char*, const char*> cases[] = {
        // The rule's path is where the install puts it, not the source tree's.
        {"register=fail",
         "vantix: OpenUSB: cannot open the USB device (result 19, VANTIX_ERR_DEVICE_OPEN); if it is a "
         "permission problem, the udev rule " VANTIX_UDEV_RULE " gives access: "},
        {"type=12",
         "vantix: OpenUSB: the connected device is not a Vantix (result 34, VANTIX_WARN_UNKNOWN_TYPE)\n"},
        {"kitversion=100",
         "vantix: OpenUSB: the USB driver is too old (result 18, VANTIX_ERR_KIT_VERSION)\n"},
    };
    for (const auto& [virtualOptions, message] : cases) {
        RunOptions options;
        options.environment = {{"VANTIX_KIT", VANTIX_PLUGIN_PATH}, {"VANTIX_VIRTUAL", virtualOptions}};
        const auto result = runVantix({"scan"}, options);
        EXPECT_EQ(result.exitCode, 1) << virtualOptions;
        if (std::string_view(virtualOptions) == "register=fail") {
            EXPECT_TRUE(result.err.starts_with(message)) << result.err;
            EXPECT_TRUE(
                result.err.ends_with("sudo udevadm control --reload, then plug the instrument in again\n"));
            continue;
        }
        EXPECT_EQ(result.err, message);
    }
}

TEST(CliVirtual, ModelWithoutAModeFailsAtTheDownload) {
    // No --mode is given, so the message shows an empty name. The failure comes at the download
    // and not from the option parser, hence status 1 and not 2.
    const auto result = runVantix({"capture", "--virtual=3"}, onVirtual());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "vantix: DownLoad: no circuit for mode \"\" on DeviceType 3 (result 1025, "
              "VANTIX_ERR_UNKNOWN_MODE)\n");
}

// A capture of the virtual instrument's test signal, a binary counter (channel c toggles every
// 2^c samples), written as a sigrok session and read back by sigrok-cli.
TEST(CliVirtual, CaptureToSigrokSessionReadsBackAsTheTestSignal) {
    if (!haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    struct Case {
        std::vector<std::string> args;
        int channels;
        int samples;
        // In Hz, the inverse of the interval: 25 ns gives 40,000,000 and 10 ns gives 100,000,000.
        const char* rate;
    } cases[] = {
        {{"--virtual", "--interval", "25ns", "--channels", "1=CLK,2=DATA"}, 8, 32638, "40000000"},
        {{"--virtual=2", "--analyzer", "2", "--interval", "10ns"}, 32, 512, "100000000"},
    };
    for (const auto& c : cases) {
        const std::string path = tempPath("capture.sr");
        std::vector<std::string> args = {"capture", "-o", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = runVantix(args, onVirtual());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // A capture to a file says nothing on either stream when it succeeds without -v.
        EXPECT_EQ(result.out + result.err, "");

        const std::string show = shell("sigrok-cli -i '" + path + "' --show 2>&1");
        EXPECT_NE(show.find("Samplerate: " + std::string(c.rate) + "\n"), std::string::npos) << show;
        EXPECT_NE(show.find("Channels: " + std::to_string(c.channels) + "\n"), std::string::npos) << show;
        EXPECT_NE(show.find("Logic sample count: " + std::to_string(c.samples) + "\n"), std::string::npos)
            << show;

        std::istringstream csv(shell("sigrok-cli -i '" + path + "' -O csv 2>/dev/null"));
        std::string line;
        int sample = 0;
        bool named = false;
        while (std::getline(csv, line)) {
            if (line.find("CLK, DATA") != std::string::npos) named = true;
            // Sample rows begin with a 0 or 1; empty lines, comments and the line of channel names
            // do not begin with a digit and are not counted as samples.
            if (line.empty() || line[0] == ';' || !std::isdigit(static_cast<unsigned char>(line[0])))
                continue;
            std::string expected;
            // The expected level of channel ch is bit ch of the sample number: sample 5 is binary
            // 101, so its row begins 1,0,1,0.
            for (int ch = 0; ch < c.channels; ++ch)
                expected += std::string(ch ? "," : "") + ((sample >> ch) & 1 ? "1" : "0");
            // Stops at the first difference, since one lost sample would make nearly all of the
            // following rows fail too.
            ASSERT_EQ(line, expected) << "sample " << sample;
            ++sample;
        }
        // Catches an output that ends early, which the comparison of rows alone would let through.
        EXPECT_EQ(sample, c.samples);
        // Only the 8-channel case passes --channels, so the names must appear there and must be
        // absent from the other.
        EXPECT_EQ(named, c.channels == 8);
        std::filesystem::remove(path);
    }
}

// Serial signals on the virtual inputs, captured to a session that sigrok's decoders read.
TEST(CliVirtual, SerialCapturesDecodeWithSigrokDecoders) {
    if (!haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    struct Case {
        // The channels here must match those in the decoder text. Each run names channel 1 TX,
        // which the uart decoder refers to; the other decoders use the default names, such as CH3.
        const char* signal;
        // Must be short against one bit of the signal: at 115200 baud a bit lasts about 8.7 µs,
        // which is some 17 samples of 500 ns.
        const char* interval;
        const char* decoder;
        // The text is searched for anywhere in the decoded values. Most rows hold the message
        // twice, which also shows that the signal repeats without stray values in between.
        const char* expected;  // the decoder's values, one after another
    } cases[] = {
        {"uart=1:115200:Hello", "500ns", "uart:rx=TX:baudrate=115200:format=ascii -A uart=rx-data",
         "HelloHello"},
        // --virtual keeps the option list's text: an escaped comma and the space after it.
        {"uart=1:115200:Hello\\, world", "500ns", "uart:rx=TX:baudrate=115200:format=ascii -A uart=rx-data",
         "Hello, worldHello, world"},
        {"spi=3:4:5:1000000:DEADBEEF", "50ns", "spi:clk=CH3:mosi=CH4:cs=CH5 -A spi=mosi-data",
         "DEADBEEFDEADBEEF"},
        {"i2c=6:7:100000:0x50:0102", "500ns", "i2c:scl=CH6:sda=CH7 -A i2c=address-write:data-write",
         "Address write: 50Data write: 01Data write: 02Address write: 50"},
    };
    for (const auto& c : cases) {
        const std::string path = tempPath("serial.sr");
        const auto result = runVantix({"capture", "--virtual", "-i", c.interval, "-c", "1=TX", "-o", path},
                                      onVirtual(std::string(kStepClock) + "," + c.signal));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::istringstream lines(shell("sigrok-cli -i '" + path + "' -P " + c.decoder + " 2>&1"));
        std::string line, values;
        while (std::getline(lines, line)) {
            // Cuts at the first colon and space, so the decoder's label goes and a value such as
            // "Address write: 50" keeps its own colon. The search for Write is case-sensitive: it
            // drops lines with the capital W and keeps "Address write" and "Data write".
            const auto colon = line.find(": ");
            if (colon != std::string::npos && line.find("Write") == std::string::npos)
                values += line.substr(colon + 2);
        }
        EXPECT_NE(values.find(c.expected), std::string::npos) << c.signal << ": " << values;
        std::filesystem::remove(path);
    }
}

TEST(CliVirtual, CaptureWithoutOutputPrintsTheTerminalView) {
    // The label and its space take 4 of the 20 columns, which leaves 16 for samples 0..15. CH5
    // toggles every 16 samples, so it and the channels above it stay low in this view.
    const auto result = runVantix({"capture", "--virtual", "--width", "20", "-c", "8=TOP"}, onVirtual());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "samples 0..15 of 32638, 5 ns per sample (200 MHz)\n"
              "CH1 _\"_\"_\"_\"_\"_\"_\"_\"\nCH2 __\"\"__\"\"__\"\"__\"\"\nCH3 ____\"\"\"\"____\"\"\"\"\n"
              "CH4 ________\"\"\"\"\"\"\"\"\nCH5 ________________\nCH6 ________________\n"
              "CH7 ________________\nTOP ________________\n");
}

TEST(CliVirtual, CaptureThatNeverEndsIsStoppedOnTimeoutOrSignal) {
    // A clock that stands still: the capture never ends; a stop completes at once.
    const std::string trace = tempPath("stuck.pcap");
    RunOptions options = onVirtual("clock=manual,stop=0ns,trace=" + trace);
    // The instrument's clock does not move, so the 400 ms can only pass on the host's clock.
    const auto timedOut = runVantix({"capture", "--virtual", "--timeout", "400ms"}, options);
    EXPECT_EQ(timedOut.exitCode, 1);
    EXPECT_EQ(timedOut.err,
              "vantix: the capture did not end within 400 ms (no trigger or no sample clock?)\n");
    if (haveTool("tshark")) {
        const auto frames = commandFrames(trace);
        // The search for the stop begins at the start command, so a 17 sent earlier would not
        // count.
        EXPECT_LT(findCode(frames, 17, findCode(frames, 16)), frames.size());  // stop after start
    }

    options.signal = SIGINT;
    // The signal is tied to this message so that it arrives while the capture is running and not
    // during the bring-up.
    options.signalAfter = "capturing on module";
    const auto interrupted = runVantix({"capture", "--virtual", "-v"}, options);
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by that signal.
    EXPECT_EQ(interrupted.exitCode, 130);
    EXPECT_NE(interrupted.err.find("sent 17 (stop capture) to module 8"), std::string::npos)
        << interrupted.err;
    EXPECT_TRUE(interrupted.err.ends_with("vantix: capture interrupted by SIGINT\n")) << interrupted.err;
    std::filesystem::remove(trace);
}

TEST(CliVirtual, InstrumentLostDuringACaptureEndsWithTheFailingStep) {
    if (!haveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
    const std::string trace = tempPath("lost.pcap");
    ASSERT_EQ(
        runVantix({"capture", "--virtual"}, onVirtual(std::string(kStepClock) + ",trace=" + trace)).exitCode,
        0);
    const auto frames = commandFrames(trace);
    std::filesystem::remove(trace);
    // Takes the first status read (48) after the capture start (16); a read from the bring-up
    // would put the fault in the wrong step.
    const std::size_t poll = findCode(frames, 48, findCode(frames, 16));
    ASSERT_LT(poll, frames.size());

    // Pulled off the bus at the first status read: nothing may be written.
    const std::string path = tempPath("lost.sr");
    // Repeats the capture with the instrument gone at the transfer number learned from the traced
    // run.
    const auto result =
        runVantix({"capture", "--virtual", "-o", path},
                  onVirtual(std::string(kStepClock) + ",unplug=" + std::to_string(frames[poll].transfer)));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        result.err,
        "vantix: status read of module 8: sending to the instrument failed (result 24, VANTIX_ERR_WRITE)\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A failed property read looks like a circuit without that module: it is the instrument's
// failure (status 1), not the user's.
TEST(CliVirtual, FailedPropertyReadIsAnIncompleteAnswer) {
    if (!haveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
    const std::string trace = tempPath("property.pcap");
    ASSERT_EQ(
        runVantix({"capture", "--virtual"}, onVirtual(std::string(kStepClock) + ",trace=" + trace)).exitCode,
        0);
    const auto frames = commandFrames(trace);
    std::filesystem::remove(trace);
    // size() stands for not found, and the loop runs only while read still has that value, so the
    // first match is kept.
    std::size_t read = frames.size();
    for (std::size_t i = 0; i < frames.size() && read == frames.size(); ++i) {
        if (frames[i].module == 8 && frames[i].code == 50) read = i;  // the analyzer's property read
    }
    ASSERT_LT(read, frames.size());
    // The request, then the reply.
    for (const uint64_t transfer : {frames[read].transfer, frames[read].transfer + 1}) {
        const auto result =
            runVantix({"capture", "--virtual"},
                      onVirtual(std::string(kStepClock) + ",fail=" + std::to_string(transfer)));
        EXPECT_EQ(result.exitCode, 1) << transfer << result.err;
        EXPECT_NE(result.err.find("the instrument's answer to the module query was incomplete"),
                  std::string::npos)
            << result.err;
    }
}

// CH10..CH32 name their own channels; one beyond the generator's count is warned about and played as nothing.
TEST(CliVirtual, PatternChannelBeyondTheGeneratorIsWarnedAbout) {
    const auto result =
        runVantix({"generate", "--virtual", "-p", "CH1=01;CH12=0111"}, onVirtual(std::string(kStepClock)));
    // A warning does not change the status: the run still counts as a success.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "vantix: warning: CH12 is beyond the generator's 8 channels and is not played\n");
}

TEST(CliVirtual, GenerateOnceSendsTheSettingsUploadAndStartSequence) {
    if (!haveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
    const std::string trace = tempPath("once.pcap");
    const auto result =
        runVantix({"generate", "--virtual", "-p", "CH1=0101;CH2=1010;CH3=00001", "-i", "50ns", "-l", "64"},
                  onVirtual(std::string(kStepClock) + ",trace=" + trace));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    const auto frames = commandFrames(trace);
    std::filesystem::remove(trace);
    // The settings follow the start-up set-up (161 113, 160 8, 163 1) of generator module 1.
    const std::size_t settings = findCode(frames, 161, findCode(frames, 161) + 1);
    ASSERT_LT(settings + 2, frames.size());
    EXPECT_EQ(frames[settings].value, 112u);  // 50ns
    EXPECT_EQ(codes(frames, settings + 1, 2), (std::vector<int>{163, 160}));
    EXPECT_EQ(frames[settings + 1].value, 1u);  // once
    EXPECT_EQ(frames[settings + 2].value, 6u);  // 2^6 = 64 words
    // The pattern words: bit c of word i is sample i of channel c.
    std::vector<uint32_t> words;
    // CH1=0101 sets bit 0 in words 1 and 3, CH2=1010 sets bit 1 in words 0 and 2, and CH3=00001
    // sets bit 2 in word 4. That gives 2, 1, 2, 1, 4; a channel adds 0 after its pattern has
    // ended, so word 5 is 0.
    for (std::size_t i = findCode(frames, 162);
         i < frames.size() && frames[i].code == 162 && words.size() < 6; ++i) {
        words.push_back(frames[i].value);
    }
    EXPECT_EQ(words, (std::vector<uint32_t>{2, 1, 2, 1, 4, 0}));
    // Steps back one frame from the first 165 to take in the 164 that must come directly before
    // it.
    const std::size_t start = findCode(frames, 165) - 1;
    std::vector<int> expected = {164};
    // Sixteen 165 frames in a row, then 164, the start of the generation (144) and the first
    // status read (48).
    expected.insert(expected.end(), 16, 165);
    expected.insert(expected.end(), {164, 144, 48});
    EXPECT_EQ(codes(frames, start, expected.size()), expected);
    EXPECT_EQ(frames[start].module, 1);
}

TEST(CliVirtual, AddressRangeGeneratorGetsItsStartAndEndAddress) {
    if (!haveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
    const std::string trace = tempPath("range.pcap");
    const auto options = onVirtual(std::string(kStepClock) + ",trace=" + trace);
    const auto result = runVantix({"generate", "--virtual", "--mode", "generator 8ch 32Kbit", "-p", "CH1=1",
                                   "--start", "2", "--end", "9"},
                                  options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto frames = commandFrames(trace);
    // Skips the same sixteen 165 frames as in the single generation above. The start address (167)
    // and end address (168) must come after them and before the start (144).
    const std::size_t afterUpload = findCode(frames, 165) + 16;
    EXPECT_EQ(codes(frames, afterUpload, 4), (std::vector<int>{167, 168, 164, 144}));
    ASSERT_LT(afterUpload + 1, frames.size());
    EXPECT_EQ(frames[afterUpload].value, 2u);
    EXPECT_EQ(frames[afterUpload + 1].value, 9u);

    // The options still name the same trace file, so it is removed only after this second run.
    const auto refused = runVantix(
        {"generate", "--virtual", "--mode", "generator 8ch 32Kbit", "-p", "CH1=1", "-l", "64"}, options);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "vantix: --length: generator 1 plays an address range; use --start and --end\n");
    std::filesystem::remove(trace);
}

TEST(CliVirtual, ContinuousGenerationStopsWith145OnSignalOrAfterItsDuration) {
    const std::string trace = tempPath("continuous.pcap");
    struct Case {
        std::vector<std::string> extra;
        int signal;
        // Standard error must end with these lines, so the instrument has to be closed after a
        // signal just as after a normal end.
        const char* lastLines;
    } cases[] = {
        {{}, SIGINT, "vantix: generation stopped by SIGINT\nvantix: USB_Close\n"},
        {{}, SIGTERM, "vantix: generation stopped by SIGTERM\nvantix: USB_Close\n"},
        {{"--duration", "300ms"}, 0, "vantix: generation ended\nvantix: USB_Close\n"},
    };
    for (const auto& c : cases) {
        RunOptions options = onVirtual(std::string(kStepClock) + ",trace=" + trace);
        // The last case has 0 here, for no signal: its --duration has to end the run.
        options.signal = c.signal;
        options.signalAfter = "generating continuously";
        std::vector<std::string> args = {"generate", "--virtual", "-p", "CH1=0101", "--continuous", "-v"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto result = runVantix(args, options);
        // A signal is a normal way to end a continuous generation, so the status is 0, unlike the
        // 130 of an interrupted capture.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find("vantix: sent 145 (stop generation) to module 1\n"), std::string::npos);
        EXPECT_TRUE(result.err.ends_with(c.lastLines)) << result.err;
        // Without tshark the messages above are still checked; only the look at the sent commands
        // is left out.
        if (haveTool("tshark")) {
            const auto frames = commandFrames(trace);
            const std::size_t start = findCode(frames, 144);
            // Searching from the start command proves the order. If there was no start, the result
            // is size() as well and the check below fails.
            const std::size_t stop = findCode(frames, 145, start);
            ASSERT_LT(stop, frames.size());
            EXPECT_EQ(frames[stop].module, 1);
            EXPECT_EQ(codes(frames, stop + 1, 1), std::vector<int>{48});  // then the stop is watched
        }
    }
    std::filesystem::remove(trace);
}

}  // namespace
}  // namespace vantix::cli::test
