// SPDX-License-Identifier: MIT
// Where and what vantix capture and vantix convert write: standard output, files checked before the
// instrument is touched, re-exports of session files, time origins, sample and channel selection,
// the external clock's rate, JSON summaries, and the option conventions of the field's tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "tests/cli/CliRunner.h"
#include "tests/support/SessionZip.h"

namespace vantix::cli::test {
namespace {

// Most tests use the stepped clock; a test that needs real time or a trace passes the whole
// setting itself.
RunOptions onVirtual(const std::string& options = "clock=step:1s") {
    return {{{"VANTIX_VIRTUAL", options}}, 0, ""};
}

// Opened as binary so that the bytes can be compared with what a run printed. A missing file reads
// as empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a text that start with prefix.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops the line end, so the last character of a returned line is its last column,
    // which the channel test relies on.
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
}

// A session file of the virtual instrument's test signal (channel c toggles every 2^c samples).
std::string capturedSession(const std::string& name) {
    const std::string path = tempPath(name);
    // Channel 1 is named CLK so that a converted file can be checked for keeping names. The caller
    // removes the file.
    const auto result = runVantix({"capture", "--virtual", "-c", "1=CLK", "-o", path}, onVirtual());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return path;
}

TEST(CliOutputs, DashWritesEveryFormatToStandardOutput) {
    const std::string path = tempPath("stdout.sr");
    const auto file = runVantix({"capture", "--virtual", "-o", path}, onVirtual());
    ASSERT_EQ(file.exitCode, 0) << file.err;
    for (const char* format : {"sr", "vcd", "csv", "png", "ascii"}) {
        const auto piped =
            runVantix({"capture", "--virtual", "-o", "-", "-f", format, "-w", "80"}, onVirtual());
        ASSERT_EQ(piped.exitCode, 0) << format << ": " << piped.err;
        // The dash must be understood as standard output and not create a file of that name.
        EXPECT_FALSE(std::filesystem::exists("-"));
        if (std::string(format) == "sr") {
            EXPECT_TRUE(piped.out.starts_with("PK")) << "a zip, built in memory";
            // The unnamed stream is closed at the end of this statement, so the file is complete
            // before convert opens it.
            std::ofstream(path + "2", std::ios::binary) << piped.out;
            // The two session files are compared through their CSV text, which checks names, times
            // and samples without asking for identical zip bytes.
            EXPECT_EQ(runVantix({"convert", path + "2", "-o", "-", "-f", "csv"}).out,
                      runVantix({"convert", path, "-o", "-", "-f", "csv"}).out);
        } else {
            EXPECT_GT(piped.out.size(), 100u) << format;
        }
    }
    // Standard output without a format is the terminal view.
    EXPECT_EQ(runVantix({"capture", "--virtual", "-o", "-", "-w", "40"}, onVirtual()).out,
              runVantix({"capture", "--virtual", "-w", "40"}, onVirtual()).out);
    std::filesystem::remove(path);
    std::filesystem::remove(path + "2");
}

TEST(CliOutputs, AnOutputThatCannotBeCreatedIsRefusedBeforeTheInstrument) {
    // No instrument is attached: a capture that got as far as the instrument would report that instead.
    for (const char* output : {"/nonexistent/x.vcd", "/proc/x.csv"}) {
        // There is neither --virtual nor the environment setting here, so the run would look for
        // real hardware. The first path lacks its folder; the second has one, but /proc accepts no
        // new files.
        const auto result = runVantix({"capture", "-o", output});
        // Status 3 stands for an output that cannot be written, apart from the 2 of a usage error.
        EXPECT_EQ(result.exitCode, 3) << output;
        EXPECT_NE(result.err.find(output), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("OpenUSB"), std::string::npos) << result.err;
    }
}

TEST(CliOutputs, ConvertWritesASessionInAnyFormatLikeACapture) {
    const std::string session = capturedSession("convert-in.sr");
    const std::string out = tempPath("convert-out");
    for (const char* format : {"vcd", "csv", "ascii"}) {
        // The same range is taken once straight from a capture and once from the session file, and
        // the two texts must agree to the byte. This holds only because the virtual instrument
        // gives the same signal on every run.
        const auto direct = runVantix(
            {"capture", "--virtual", "-c", "1=CLK", "-r", "100:400", "-o", "-", "-f", format}, onVirtual());
        const auto converted = runVantix({"convert", session, "-r", "100:400", "-o", out, "-f", format});
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
        EXPECT_EQ(readFile(out), direct.out) << format;
    }
    // sigrok-cli's own session files, of every unit size, in many chunks.
    if (!haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    // Three channels and eight channels are tried, to cover a session that leaves bits of its
    // sample unit unused and one that fills a byte.
    for (const char* channels : {"D0,D1,D2", "D0,D1,D2,D3,D4,D5,D6,D7"}) {
        const std::string demo = tempPath("demo.sr");
        shell("sigrok-cli -d demo --channels " + std::string(channels) +
              " --config samplerate=1M --samples 300000 -o '" + demo + "' 2>&1");
        const auto converted = runVantix({"convert", demo, "-o", "-", "-f", "csv"});
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
        std::istringstream ours(converted.out);
        std::string header;
        std::getline(ours, header);
        EXPECT_TRUE(header.starts_with("time,D0,")) << header;
        // One line for each of the 300000 samples and one for the header; a chunk lost or read
        // twice would change the count.
        EXPECT_EQ(std::count(converted.out.begin(), converted.out.end(), '\n'), 300001) << channels;
        std::filesystem::remove(demo);
    }
    std::filesystem::remove(session);
    std::filesystem::remove(out);
}

TEST(CliOutputs, ConvertRefusesMissingCorruptAndForeignFilesInOneLine) {
    const std::string corrupt = tempPath("corrupt.sr");
    // The first four bytes are a zip entry's signature, so a check of the beginning alone would
    // accept this file.
    std::ofstream(corrupt) << "PK\x03\x04 not really a zip";
    const std::string foreign = tempPath("foreign.sr");
    // VCD text under a session file's name: the content has to decide, not the extension.
    std::ofstream(foreign) << "$timescale 1 ns $end\n";
    // Besides unreadable inputs, the table has a directory as input, a call without an output and
    // one without an input. The last case has both a bad input and a bad output, and its status 3
    // shows which is reported.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"convert", tempPath("missing.sr"), "-o", "-"}, 2},
        {{"convert", corrupt, "-o", "-"}, 2},
        {{"convert", foreign, "-o", "-"}, 2},
        {{"convert", "/tmp", "-o", "-"}, 2},
        {{"convert", corrupt}, 2},
        {{"convert", "-o", "-"}, 2},
        {{"convert", corrupt, "-o", "/nonexistent/x.vcd"}, 3},  // the output is checked first
    };
    for (const auto& [args, status] : cases) {
        const auto result = runVantix(args);
        EXPECT_EQ(result.exitCode, status) << args[1];
        EXPECT_TRUE(result.err.starts_with("vantix: ")) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // Standard output is where the data would go, so a refused conversion must leave it empty
        // for the next program in a pipe.
        EXPECT_EQ(result.out, "");
    }
    std::filesystem::remove(corrupt);
    std::filesystem::remove(foreign);
}

// A session's sizes are claims. One that deflate cannot give, or samples beyond what memory holds,
// is refused naming the chunk before memory is taken for it; memory is a failure (status 1) like a
// failed read, a file whose sizes lie is bad input (2). A file of no samples says so.
TEST(CliOutputs, ConvertRefusesForgedSizesBombsAndEmptySessionsNamingTheChunk) {
    auto session = [](const std::string& name, const std::vector<std::string>& chunks, int32_t method,
                      uint32_t claim) {
        test_support::ZipMembers members = {
            {"version", "2"},
            {"metadata", "[device 1]\ncapturefile=logic-1\ntotal probes=8\nprobe1=A\nunitsize=1\n"}};
        for (std::size_t i = 0; i < chunks.size(); ++i)
            members.push_back({"logic-1-" + std::to_string(i + 1), chunks[i]});
        const std::string path = tempPath(name);
        EXPECT_TRUE(test_support::writeZip(path, members, method));
        for (std::size_t i = 0; claim != 0 && i < chunks.size(); ++i)
            EXPECT_TRUE(test_support::claimSize(path, "logic-1-" + std::to_string(i + 1), claim));
        return path;
    };
    const std::string ones(1000, '\x01');
    const std::string bombs =
        session("bombs.sr", std::vector<std::string>(9, ones), ZIP_CM_BZIP2, 0xFFFFFFF0);
    const std::tuple<std::string, std::string, int, std::string> cases[] = {
        {session("forged.sr", {ones}, ZIP_CM_DEFLATE, 0xFFFFFFF0), "csv", 2,
         ": logic-1-1: claims 4294967280 bytes of samples from "},
        // bzip2 has no bound on its ratio: nine chunks claiming 4 GiB each pass the 32 GiB limit
        // where the capture is read whole (a picture); streamed, the first chunk falls short.
        {bombs, "png", 2, ": the samples up to here pass "},
        {bombs, "csv", 2, ": logic-1-1 is shorter than the archive says"},
        {session("empty.sr", {""}, ZIP_CM_DEFLATE, 0), "csv", 2, "vantix: the file has no samples\n"},
    };
    for (const auto& [path, format, status, message] : cases) {
        const auto result = runVantix({"convert", path, "-o", "-", "-f", format});
        EXPECT_EQ(result.exitCode, status) << path << ": " << result.err;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_TRUE(result.err.starts_with("vantix: ")) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "");
    }
    for (const auto& c : cases) std::filesystem::remove(std::get<0>(c));
}

// Text from a file reaches the terminal with its control characters escaped, so a probe name
// cannot recolour, retitle or rewrite the terminal; a file format keeps its own conventions.
TEST(CliOutputs, ControlCharactersFromAFileAreEscapedOnTheTerminal) {
    // Two terminal sequences: the first turns the text red, the second, ended by the bell
    // character, sets the window title.
    const std::string name = "\x1b[31mRED\x1b]0;title\x07";
    const std::string path = tempPath("escapes.sr");
    // The samples start with a zero byte, so the string is built with its length; as a plain
    // literal it would end there and be empty. The second probe's name is not ASCII, to show that
    // escaping leaves such text alone.
    ASSERT_TRUE(test_support::writeZip(
        path,
        {{"version", "2"},
         {"metadata", "[device 1]\ncapturefile=logic-1\ntotal probes=2\nsamplerate=1 MHz\nprobe1=" + name +
                          "\nprobe2=\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf\nunitsize=1\n"},
         {"logic-1-1", std::string("\x00\x01\x02\x03", 4)}},
        ZIP_CM_DEFLATE));
    const auto view = runVantix({"convert", path, "-o", "-", "-f", "ascii"});
    ASSERT_EQ(view.exitCode, 0) << view.err;
    EXPECT_NE(view.out.find("\\x1B[31mRED\\x1B]0;title\\x07 "), std::string::npos) << view.out;
    EXPECT_NE(view.out.find("\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf "), std::string::npos)
        << view.out;  // UTF-8 kept
    // Finding the escaped form is not enough: no raw escape character may remain anywhere in the
    // view.
    EXPECT_EQ(view.out.find('\x1b'), std::string::npos);
    const auto csv = runVantix({"convert", path, "-o", "-", "-f", "csv"});
    // In CSV the same name is data for another program, so its bytes are written unchanged.
    EXPECT_TRUE(csv.out.starts_with("time," + name + ",")) << csv.out;

    // Error messages quote the file too. This sample rate carries the sequence that clears the
    // screen, and it must come out as visible text on standard error.
    const std::string badRate = tempPath("escapes-rate.sr");
    ASSERT_TRUE(test_support::writeZip(
        badRate,
        {{"version", "2"},
         {"metadata",
          "[device 1]\ncapturefile=logic-1\ntotal probes=2\nsamplerate=1\x1b[2J\nprobe1=A\nunitsize=1\n"},
         {"logic-1-1", "\x01"}},
        ZIP_CM_DEFLATE));
    const auto refused = runVantix({"convert", badRate, "-o", "-", "-f", "csv"});
    EXPECT_EQ(refused.err, "vantix: " + badRate + ": bad sample rate in the metadata: '1\\x1B[2J'\n");
    std::filesystem::remove(path);
    std::filesystem::remove(badRate);
}

TEST(CliOutputs, EveryFormatKeepsTheCapturesTimeOrigin) {
    const auto vcd =
        runVantix({"capture", "--virtual", "--range", "1000:1004", "-o", "-", "-f", "vcd"}, onVirtual());
    const auto csv =
        runVantix({"capture", "--virtual", "--range", "1000:1004", "-o", "-", "-f", "csv"}, onVirtual());
    ASSERT_EQ(vcd.exitCode, 0) << vcd.err;
    EXPECT_EQ(linesStarting(vcd.out, "#").front(), "#5000");  // 1 ns units, 5 a sample
    // Sample 1000 at 5 ns is 5 µs, so the first row must not start again at zero although only the
    // range is written.
    EXPECT_EQ(linesStarting(csv.out, "0.").front().substr(0, 12), "0.000005000,");
}

TEST(CliOutputs, SamplesTimeAndChannelsEnableChooseWhatIsWritten) {
    struct Case {
        std::vector<std::string> args;
        std::size_t rows;
        const char* header;
    } cases[] = {
        {{"--samples", "10"}, 10, "time,CLK,CH2,CH3,CH4,CH5,CH6,CH7,CH8"},
        {{"--time", "50ns"}, 10, "time,CLK,CH2,CH3,CH4,CH5,CH6,CH7,CH8"},
        {{"--time", "51ns"}, 11, "time,CLK,CH2,CH3,CH4,CH5,CH6,CH7,CH8"},
        {{"-r", "20:", "--samples", "3"}, 3, "time,CLK,CH2,CH3,CH4,CH5,CH6,CH7,CH8"},
        {{"--samples", "4", "-C", "CH3,1,CH2"}, 4, "time,CH3,CLK,CH2"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"capture", "--virtual", "-c", "1=CLK", "-o", "-", "-f", "csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = runVantix(args, onVirtual());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::istringstream lines(result.out);
        std::string header;
        std::getline(lines, header);
        EXPECT_EQ(header, c.header) << c.args[1];
        // Rows are counted by their time, which starts with "0." for captures shorter than a
        // second; this leaves the header out.
        EXPECT_EQ(linesStarting(result.out, "0.").size(), c.rows) << c.args[1];
    }
    // -C keeps each chosen channel's samples: CH3 toggles every 4 samples.
    const auto third =
        runVantix({"capture", "--virtual", "-o", "-", "-f", "csv", "--samples", "9", "-C", "3"}, onVirtual());
    std::string column;
    // With one channel chosen, the last character of a row is its level. Nine samples give four
    // low, four high and the first of the next low run.
    for (const auto& line : linesStarting(third.out, "0.")) column += line.back();
    EXPECT_EQ(column, "000011110");
    const auto bad = runVantix({"capture", "--virtual", "-o", "-", "-f", "csv", "-C", "CH9"}, onVirtual());
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "vantix: --channels-enable: 'CH9' is none of the 8 channels\n");
}

TEST(CliOutputs, ExternalClockTakesItsRateAndWarnsWithoutIt) {
    // The samples follow an outside clock in this mode, so the program cannot work out times
    // unless the user states the rate.
    const std::vector<std::string> args = {
        "capture", "--virtual", "--mode", "extclock 16ch 32Kbit", "-o", "-", "-f", "vcd", "--samples", "3"};
    const auto unknown = runVantix(args, onVirtual());
    ASSERT_EQ(unknown.exitCode, 0) << unknown.err;
    // A missing rate is no error: the capture ends with 0, with the warning on standard error and
    // a note in the file itself.
    EXPECT_NE(unknown.err.find("warning: the external clock's rate is unknown"), std::string::npos);
    EXPECT_NE(unknown.out.find("sample rate unknown"), std::string::npos);
    auto withRate = args;
    withRate.insert(withRate.end(), {"--clock-rate", "10MHz"});
    const auto known = runVantix(withRate, onVirtual());
    ASSERT_EQ(known.exitCode, 0) << known.err;
    // The rate removes the warning, and 10 MHz gives a time unit of 100 ns, one for each sample.
    EXPECT_EQ(known.err, "");
    EXPECT_NE(known.out.find("$timescale 100 ns $end"), std::string::npos) << known.out;
    // The default mode samples by its own clock, so a stated rate is refused instead of being
    // ignored.
    const auto misplaced = runVantix({"capture", "--virtual", "--clock-rate", "10MHz"}, onVirtual());
    EXPECT_EQ(misplaced.exitCode, 2);
}

TEST(CliOutputs, ScanAndCaptureSummariseAsJson) {
    const auto scan = runVantix({"scan", "--virtual", "--json"}, onVirtual());
    EXPECT_EQ(scan.out,
              "{\"version\":2,\"position\":\"1.2\",\"serial\":\"VIRTUAL-1\",\"busy\":false,\"device_type\":8,"
              "\"model\":\"KV-340\",\"hardware_info\":\"0x00020000\","
              "\"board\":\"wide\","
              "\"default_mode\":\"200MHz 8ch 32Kbit\"}\n");
    const std::string path = tempPath("summary.vcd");
    const auto capture =
        runVantix({"capture", "--virtual", "-o", path, "--json", "-r", "10:20"}, onVirtual());
    EXPECT_EQ(capture.out,
              "{\"version\":1,\"analyzer\":1,\"module\":8,\"channels\":8,\"samples\":32638,\"first\":10,"
              "\"written\":10,"
              "\"period_ns\":5,\"rate_hz\":200000000,\"status_word\":88,\"output\":\"" +
                  path + "\",\"format\":\"vcd\"}\n");
    std::filesystem::remove(path);
}

TEST(CliOutputs, ShortOptionsBundleAndVersionAnswersAnywhere) {
    // "-vv" is one flag given twice and "-w40" a value joined to its option; the log text on
    // standard error shows that the first was understood.
    const auto bundled = runVantix({"capture", "--virtual", "-vv", "-w40"}, onVirtual());
    EXPECT_EQ(bundled.exitCode, 0) << bundled.err;
    EXPECT_NE(bundled.err.find("capture ended"), std::string::npos);
    // The version is answered with or without a command and after other options, and no instrument
    // is set up for these runs.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"capture", "--version"}, {"scan", "-v", "--version"}}) {
        EXPECT_EQ(runVantix(args).out, "vantix 4.50\n");
    }
    EXPECT_NE(runVantix({"--help"}).out.find("--version"), std::string::npos);
}

// A capture of 131 ms in real time (262,144 samples at 500 ns): the command line reads the status
// every few milliseconds, not every 200 ms, so it sees the end soon after the instrument reports it.
TEST(CliOutputs, TheCaptureEndIsPolledForEveryFewMilliseconds) {
    // tshark is needed to read the trace of the commands sent to the instrument.
    if (!haveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
    const std::string trace = tempPath("poll.pcap");
    // The stepped clock would say nothing about how often the program asks, so this run uses real
    // time and records its traffic.
    const auto result =
        runVantix({"capture", "--virtual", "--mode", "200MHz 8ch 256Kbit", "-i", "500ns", "-w", "40"},
                  onVirtual("clock=real,trace=" + trace));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto frames = commandFrames(trace);
    std::size_t start = 0;
    while (start < frames.size() && frames[start].code != 16) ++start;
    const auto polls = std::count_if(frames.begin() + static_cast<long>(start), frames.end(),
                                     [](const Frame& f) { return f.code == 48; });
    // Reading every 200 ms would give one or two reads in 131 ms. Six means one about every 22 ms,
    // which leaves room for a busy machine.
    EXPECT_GE(polls, 6) << "status reads during a 131 ms capture";
    std::filesystem::remove(trace);
}

}  // namespace
}  // namespace vantix::cli::test
