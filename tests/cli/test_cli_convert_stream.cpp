// SPDX-License-Identifier: MIT
// vantix convert streams a session chunk by chunk: a file whose samples straddle its chunk files
// gives, in every streaming format, from a file or standard input, to a file or standard output,
// the bytes the export module writes from the whole capture; and -C numbers sigrok's probes. VCD
// and CSV stream too, with the whole read's bytes and annotations, and convert shows its progress
// on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/Writing.h"
#include "export/CaptureExport.h"
#include "export/SigrokSessionReader.h"
#include "export/TextCaptureReader.h"
#include "tests/cli/CliRunner.h"
#include "tests/support/SessionZip.h"
#include "tests/support/TextCaptures.h"

namespace vantix::cli::test {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string written(exporter::Format format, const capture::LogicCapture& c, exporter::Range range = {}) {
    std::ostringstream out;
    EXPECT_EQ(exporter::writeCapture(out, format,
                                     exporter::packedCapture(c.data.data(), c.unitSize, c.sampleCount,
                                                             c.channels, c.sampleRateHz, c.names),
                                     range),
              "");
    return out.str();
}

// 10 channels in 2-byte samples, in chunk files of odd lengths: samples straddle every border.
std::string straddlingSession() {
    std::string samples;
    uint32_t level = 1;
    for (int i = 0; i < 6000; ++i) {
        if (i % 7 == 0 || i % 501 == 1) level = level * 1103515245u + 12345u;
        samples += static_cast<char>(level >> 8);
        samples += static_cast<char>(level >> 16 & 0x03);
    }
    test_support::ZipMembers members = {
        {"version", "2"},
        {"metadata",
         "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\ntotal probes=10\n"
         "samplerate=2 MHz\nprobe1=CLK\nprobe2=DATA\nprobe3=\nprobe4=\nprobe5=\nprobe6=\nprobe7=\n"
         "probe8=\nprobe9=\nprobe10=LAST\nunitsize=2\n"}};
    std::size_t at = 0;
    int n = 0;
    for (std::size_t size : {3, 1, 2001, 4000, 1}) {
        members.push_back({"logic-1-" + std::to_string(++n), samples.substr(at, size)});
        at += size;
    }
    members.push_back({"logic-1-" + std::to_string(++n), samples.substr(at)});
    const std::string path = tempPath("straddling.sr");
    EXPECT_TRUE(test_support::writeZip(path, members, ZIP_CM_DEFLATE));
    return path;
}

TEST(CliConvertStream, ChunkedSessionGivesTheWholeCapturesBytes) {
    const std::string session = straddlingSession();
    std::string error;
    const auto whole = exporter::readSigrokSession(session, error);
    ASSERT_TRUE(whole) << error;
    ASSERT_EQ(whole->sampleCount, 6000);
    const std::string out = tempPath("streamed-out");
    const std::string vantix = VANTIX_CLI_PATH;
    const struct {
        std::vector<std::string> options;
        exporter::Range range;
        std::vector<int> bits;
    } cases[] = {
        {{}, {}, {}},
        {{"-r", "999:4001"}, {999, 3002}, {}},
        {{"-C", "LAST,3,CLK"}, {}, {9, 2, 0}},
    };
    for (const auto& c : cases) {
        const capture::LogicCapture selected = c.bits.empty() ? *whole : selectChannels(*whole, c.bits);
        const exporter::Capture capture =
            exporter::packedCapture(selected.data.data(), selected.unitSize, selected.sampleCount,
                                    selected.channels, selected.sampleRateHz, selected.names);
        std::string shown;
        for (const auto& o : c.options) shown += o + " ";
        for (const char* format : {"sr", "vcd", "csv", "bin"}) {
            std::ostringstream expected;
            ASSERT_EQ(exporter::writeCapture(expected, *exporter::formatByName(format), capture, c.range),
                      "");
            std::vector<std::string> args = {"convert", session, "-o", out, "-f", format};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const auto toFile = runVantix(args);
            ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
            EXPECT_TRUE(readFile(out) == expected.str()) << format << " " << shown;
            args[3] = "-";
            EXPECT_TRUE(runVantix(args).out == expected.str())
                << format << " " << shown << "to standard output";
            EXPECT_TRUE(shell("'" + vantix + "' convert - -o - -f " + format + " " + shown + "< '" + session +
                              "'") == expected.str())
                << format << " " << shown << "from standard input";
        }
    }
    std::filesystem::remove(out);
    std::filesystem::remove(session);
}

// Probes 1, 3 and 6 of 8 recorded: a number is sigrok's probe number, as decode's -P takes it.
TEST(CliConvertStream, ChannelNumbersAreSigrokProbesInGappedFiles) {
    const std::string gapped = tempPath("convert-gapped.sr");
    ASSERT_TRUE(test_support::writeZip(
        gapped,
        {{"version", "2"},
         {"metadata",
          "[device 1]\ncapturefile=logic-1\ntotal probes=8\nsamplerate=1 MHz\nunitsize=1\n"
          "probe1=CLK\nprobe3=\nprobe6=DATA\n"},
         {"logic-1-1", std::string("\x01\x04\x20\x25", 4)}},
        ZIP_CM_DEFLATE));
    const struct {
        const char* enable;
        int status;
        std::string out;  // the CSV's header, or the message
    } cases[] = {
        {"1", 0, "time,CLK"},
        {"CH3", 0, "time,CH3"},
        {"6,CH1", 0, "time,DATA,CLK"},
        {"DATA,3", 0, "time,DATA,CH3"},
        {"2", 2, "vantix: --channels-enable: '2': the file did not record probe 2\n"},
        {"CH5", 2, "vantix: --channels-enable: 'CH5': the file did not record probe 5\n"},
        {"7", 2, "vantix: --channels-enable: '7' is none of the 3 channels\n"},
    };
    for (const auto& c : cases) {
        const auto result = runVantix({"convert", gapped, "-o", "-", "-f", "csv", "-C", c.enable});
        EXPECT_EQ(result.exitCode, c.status) << c.enable;
        EXPECT_EQ(c.status == 0 ? result.out.substr(0, result.out.find('\n')) : result.err, c.out)
            << c.enable;
    }
    // The last sample, 0x25: probes 1, 3 and 6 all high; the columns follow -C's order.
    const auto last = runVantix({"convert", gapped, "-o", "-", "-f", "csv", "-C", "6,1", "-r", "3:4"});
    EXPECT_EQ(last.out, "time,DATA,CLK\n0.000003000,1,1\n");
    // -c names sigrok's probe n too.
    const auto renamed =
        runVantix({"convert", gapped, "-o", "-", "-f", "csv", "-c", "6=D6,3=C3", "-r", "0:1"});
    EXPECT_EQ(renamed.out.substr(0, renamed.out.find('\n')), "time,CLK,C3,D6") << renamed.err;
    const auto unrecorded = runVantix({"convert", gapped, "-o", "-", "-f", "csv", "-c", "2=X"});
    EXPECT_EQ(unrecorded.exitCode, 2);
    EXPECT_EQ(unrecorded.err, "vantix: --channels: channel 2: the file did not record probe 2\n");
    std::filesystem::remove(gapped);
}

// 64 channels in 8-byte samples, named CH1..CH64 as sigrok names a device's probes: UART bytes at
// 100 kBd on CH40 (1 MHz, ten samples a bit), the other channels changing every sample or so.
std::string wideSession(const std::string& name) {
    std::vector<int> rx(200, 1);  // idle high first
    for (const unsigned char byte : std::string("Wide")) {
        rx.push_back(0);
        for (int b = 0; b < 8; ++b) rx.push_back(byte >> b & 1);
        rx.push_back(1);
        rx.push_back(1);
    }
    std::string samples;
    uint64_t x = 0x243F6A8885A308D3u;
    for (std::size_t i = 0; i < rx.size() * 10; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const uint64_t word = (x & ~(uint64_t{1} << 39)) | uint64_t(rx[i / 10]) << 39;
        for (int b = 0; b < 8; ++b) samples += static_cast<char>(word >> (8 * b));
    }
    std::string probes;
    for (int p = 1; p <= 64; ++p) probes += "probe" + std::to_string(p) + "=CH" + std::to_string(p) + "\n";
    const std::string path = tempPath(name);
    EXPECT_TRUE(test_support::writeZip(
        path,
        {{"version", "2"},
         {"metadata",
          "[device 1]\ncapturefile=logic-1\ntotal probes=64\nsamplerate=1 MHz\n" + probes + "unitsize=8\n"},
         {"logic-1-1", samples.substr(0, 4000)},
         {"logic-1-2", samples.substr(4000)}},
        ZIP_CM_DEFLATE));
    return path;
}

// Every channel of a 64-channel file goes through convert (sr, VCD, CSV) and back unchanged, -C picks
// channels beyond 32, and a decoder reads CH40 as sigrok-cli does.
TEST(CliConvertStream, SixtyFourChannelsConvertAndDecodeWhole) {
    const std::string session = wideSession("wide64.sr");
    std::string error;
    const auto whole = exporter::readSigrokSession(session, error);
    ASSERT_TRUE(whole) << error;
    ASSERT_EQ(whole->channels, 64);
    for (const char* format : {"sr", "vcd", "csv"}) {
        const std::string out = tempPath("wide64-out." + std::string(format));
        const auto converted = runVantix({"convert", session, "-o", out});
        ASSERT_EQ(converted.exitCode, 0) << format << ": " << converted.err;
        const auto back = std::string(format) == "sr" ? exporter::readSigrokSession(out, error)
                                                      : exporter::parseTextCapture(readFile(out), error);
        ASSERT_TRUE(back) << format << ": " << error;
        EXPECT_EQ(back->names, whole->names) << format;
        EXPECT_EQ(back->sampleRateHz, 1'000'000u) << format;
        EXPECT_TRUE(back->data == whole->data) << format;
        std::filesystem::remove(out);
    }
    const auto picked =
        runVantix({"convert", session, "-o", "-", "-f", "csv", "-C", "CH64,33,CH1", "-r", "0:2"});
    ASSERT_EQ(picked.exitCode, 0) << picked.err;
    std::string rows = "time,CH64,CH33,CH1\n";
    for (int64_t i = 0; i < 2; ++i) {
        const uint64_t word = capture::sampleWord(*whole, i);
        rows += "0.00000" + std::to_string(i) + "000," + std::to_string(word >> 63 & 1) + "," +
                std::to_string(word >> 32 & 1) + "," + std::to_string(word & 1) + "\n";
    }
    EXPECT_EQ(picked.out, rows);

#ifdef VANTIX_HAVE_DECODE
    const auto decoded =
        runVantix({"decode", session, "-P", "uart:rx=CH40:baudrate=100000", "-A", "uart=rx-data"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_NE(decoded.out.find("57"), std::string::npos) << decoded.out;  // 'W'
    if (haveTool("sigrok-cli")) {
        // The annotations' texts; the row labels are each program's own.
        const auto texts = [](const std::string& out) {
            std::istringstream lines(out);
            std::string joined;
            for (std::string line; std::getline(lines, line);)
                joined += line.substr(line.find(": ") + 2) + " ";
            return joined;
        };
        const std::string theirs = shell("sigrok-cli -i '" + session +
                                         "' -P uart:rx=CH40:baudrate=100000 -A uart=rx-data 2>/dev/null");
        EXPECT_EQ(texts(decoded.out), texts(theirs));
        EXPECT_EQ(texts(theirs), "57 69 64 65 ");
    }
#endif
    std::filesystem::remove(session);
}

// 9 channels at 1 MHz: "Stream\n" over and over at 9600 Bd on CH1, a clock toggling every 23
// samples on CH2. Its VCD is over a megabyte (a read block) at 2.5M samples (over a block of them).
capture::LogicCapture uartCapture(int64_t count) {
    capture::LogicCapture c;
    c.channels = 9;
    c.unitSize = 2;
    c.sampleCount = count;
    c.sampleRateHz = 1'000'000;
    for (int i = 0; i < 9; ++i) c.names.push_back(i == 0 ? "RX" : "CH" + std::to_string(i + 1));
    const std::string text = "Stream\n";
    for (int64_t i = 0; i < count; ++i) {
        // Idle first, then 10 bits a character and two idle.
        const int64_t bit = i * 9600 / 1'000'000 - 20;
        const int64_t inChar = bit % 12;
        const auto ch =
            bit < 0 ? 0u : static_cast<unsigned char>(text[static_cast<std::size_t>(bit / 12 % 7)]);
        const bool rx = bit < 0 || inChar >= 9 || (inChar > 0 && ((ch >> (inChar - 1)) & 1) != 0);
        c.data.push_back(static_cast<uint8_t>((rx ? 1 : 0) | (i / 23 % 2) << 1));
        c.data.push_back(0);
    }
    return c;
}

// Every form of text capture, from a file and from standard input, to every streaming format: the
// bytes the whole read gives; decoded, the annotations of the same samples in a session file.
TEST(CliConvertStream, TextInputStreamsToTheWholeReadsBytesAndAnnotations) {
    const capture::LogicCapture uart = uartCapture(2'500'000);
    capture::LogicCapture head = uart;
    head.sampleCount = 40'000;  // its CSV is over a megabyte
    head.data.resize(80'000);
    const struct {
        const char* name;
        std::string text;
        std::vector<const char*> formats;
        bool decodes;
    } cases[] = {
        {"our VCD", written(exporter::Format::Vcd, uart), {"sr", "vcd", "bin"}, true},
        {"our CSV", written(exporter::Format::Csv, head), {"sr", "vcd", "csv", "bin"}, true},
        {"sigrok-cli's VCD", test_support::kSigrokVcd, {"sr", "vcd", "csv", "bin"}, false},
        {"GTKWave's VCD", test_support::kGtkwaveVcd, {"sr", "vcd", "csv", "bin"}, false},
        {"sigrok-cli's CSV", test_support::kSigrokCsv, {"sr", "vcd", "csv", "bin"}, false},
    };
    const std::string file = tempPath("text-input"), reference = tempPath("text-reference.sr");
    for (const auto& c : cases) {
        writeFile(file, c.text);
        std::string error;
        const auto whole = exporter::parseTextCapture(c.text, error);
        ASSERT_TRUE(whole) << c.name << ": " << error;
        RunOptions fromStdin;
        fromStdin.stdinFile = file;
        for (const char* format : c.formats) {
            const std::string expected = written(*exporter::formatByName(format), *whole);
            const auto fromFile = runVantix({"convert", file, "-o", "-", "-f", format});
            EXPECT_EQ(fromFile.exitCode, 0) << c.name << " " << format << ": " << fromFile.err;
            EXPECT_TRUE(fromFile.out == expected) << c.name << " to " << format;
            EXPECT_EQ(fromFile.err, "") << c.name;
            EXPECT_TRUE(runVantix({"convert", "-", "-o", "-", "-f", format}, fromStdin).out == expected)
                << c.name << " to " << format << " from standard input";
        }
        // A range ends the reading early; -C picks channels from the header.
        const auto picked = runVantix({"convert", file, "-o", "-", "-f", "csv", "-r", "1:3", "-C", "2,1"});
        EXPECT_EQ(picked.out, written(exporter::Format::Csv,
                                      selectChannels(*whole, whole->channels > 1 ? std::vector<int>{1, 0}
                                                                                 : std::vector<int>{0}),
                                      {1, 2}))
            << c.name << ": " << picked.err;
        if (!c.decodes) continue;
        ASSERT_EQ(exporter::writeCapture(
                      reference, exporter::Format::Sigrok,
                      exporter::packedCapture(whole->data.data(), whole->unitSize, whole->sampleCount,
                                              whole->channels, whole->sampleRateHz, whole->names)),
                  "");
        const std::vector<std::string> decoder = {"-P", "uart:rx=RX:baudrate=9600", "-A", "uart=rx-data"};
        auto args = std::vector<std::string>{"decode", reference};
        args.insert(args.end(), decoder.begin(), decoder.end());
        const auto annotations = runVantix(args);
        ASSERT_EQ(annotations.exitCode, 0) << annotations.err;
        EXPECT_NE(annotations.out.find("uart-rx-data: 53\n"), std::string::npos)  // 'S'
            << c.name << "\n"
            << annotations.out.substr(0, 300);
        args[1] = file;
        EXPECT_EQ(runVantix(args).out, annotations.out) << c.name;
        args[1] = "-";
        EXPECT_EQ(runVantix(args, fromStdin).out, annotations.out) << c.name << " from standard input";
    }
    std::filesystem::remove(file);
    std::filesystem::remove(reference);
}

// A fault at the end of a long text is found before anything is written: the output file is not
// made, standard output stays empty, and the message and status are the whole read's.
TEST(CliConvertStream, ALateFaultInTextLeavesTheOutputUnwritten) {
    const std::string vcd = written(exporter::Format::Vcd, uartCapture(200'000));
    std::string csv = written(exporter::Format::Csv, uartCapture(20'000));
    const struct {
        std::string text, error;
    } cases[] = {
        {vcd + "1?\n", "VCD: a change of an undeclared wire '?'"},
        {csv + "0.1,1,0,0,0,0,0,0,0,2\n", "CSV: line 20002: column 10 is not 0 or 1"},
    };
    const std::string file = tempPath("late-fault"), out = tempPath("late-fault-out.sr");
    for (const auto& c : cases) {
        writeFile(file, c.text);
        const auto toFile = runVantix({"convert", file, "-o", out});
        EXPECT_EQ(toFile.exitCode, 2);
        EXPECT_EQ(toFile.err, "vantix: " + file + ": " + c.error + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
        RunOptions fromStdin;
        fromStdin.stdinFile = file;
        const auto piped = runVantix({"convert", "-", "-o", "-", "-f", "vcd"}, fromStdin);
        EXPECT_EQ(piped.exitCode, 2);
        EXPECT_EQ(piped.err, "vantix: standard input: " + c.error + "\n");
        EXPECT_EQ(piped.out, "");
        const auto decoded = runVantix({"decode", file, "-P", "uart:rx=CH1"});
        EXPECT_EQ(decoded.exitCode, 2);
        EXPECT_EQ(decoded.err, "vantix: " + file + ": " + c.error + "\n");
    }
    std::filesystem::remove(file);
}

// A damaged session on standard input is named as standard input, not as the copy the command
// reads it from.
TEST(CliConvertStream, ADamagedSessionOnStandardInputIsNamedSo) {
    const std::string session = written(exporter::Format::Sigrok, uartCapture(20'000));
    const std::string file = tempPath("cut.sr");
    writeFile(file, session.substr(0, session.size() / 2));
    RunOptions fromStdin;
    fromStdin.stdinFile = file;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", "-", "-o", "-", "-f", "csv"},
          {"decode", "-", "-P", "uart:rx=CH1"}}) {
        const auto r = runVantix(args, fromStdin);
        EXPECT_EQ(r.exitCode, 2) << args.front();
        EXPECT_EQ(r.err,
                  "vantix: standard input: damaged or truncated file: standard input has lost the end of its "
                  "zip archive\n");
    }
    std::filesystem::remove(file);
}

// An empty input is named as such, not read as a CSV without a header row.
TEST(CliConvertStream, AnEmptyInputIsSaidToBeEmpty) {
    const std::string file = tempPath("empty.vcd");
    writeFile(file, "");
    RunOptions fromStdin;
    fromStdin.stdinFile = file;
    const std::string stdinError = "vantix: standard input is empty: there is no capture to read\n";
    const std::string fileError = "vantix: '" + file + "' is empty: there is no capture to read\n";
    const struct {
        std::vector<std::string> args;
        bool piped;
    } cases[] = {
        {{"convert", "-", "-o", "-", "-f", "csv"}, true},
        {{"decode", "-", "-P", "uart:rx=CH1"}, true},
        {{"convert", file, "-o", "-", "-f", "csv"}, false},
        {{"decode", file, "-P", "uart:rx=CH1"}, false},
    };
    for (const auto& c : cases) {
        const auto r = runVantix(c.args, c.piped ? fromStdin : RunOptions{});
        EXPECT_EQ(r.exitCode, 2) << c.args.at(1);
        EXPECT_EQ(r.err, c.piped ? stdinError : fileError);
        EXPECT_EQ(r.out, "");
    }
    std::filesystem::remove(file);
}
// Standard input's copy is left nowhere when Ctrl-C ends convert while it is being made (nor at a
// closed pipe or any other end): the pipe is kept open, so convert is still copying at the signal.
TEST(CliConvertStream, CtrlCLeavesNoCopyOfStandardInput) {
    const std::string folder = tempPath("held"), fifo = tempPath("held-input");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read-write: opening does not wait for convert, and the pipe stays open until the run ends.
    const int input = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(input, 0);
    // A megabyte is copied before the status line shows; the rest waits in the pipe's buffer.
    std::thread writer([input, text = std::string((1 << 20) + 4096, '\n')] {
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(input, text.data() + at, text.size() - at);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    });
    RunOptions options{{{"TMPDIR", folder}}, SIGINT, "reading standard input: ", true, fifo};
    const auto r = runVantix({"convert", "-", "-o", "-", "-f", "csv"}, options);
    ::close(input);
    writer.join();
    EXPECT_EQ(r.exitCode, -1) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
    std::filesystem::remove(fifo);
}

// The status line is for a terminal only: a file shows its share read, standard input the bytes
// copied first; -v prints the steps instead. It is gone when the command ends.
TEST(CliConvertStream, ProgressOnATerminalOnly) {
    const std::string vcd = tempPath("progress.vcd"), session = tempPath("progress.sr"),
                      out = tempPath("progress-out.sr");
    writeFile(vcd, written(exporter::Format::Vcd, uartCapture(2'500'000)));
    ASSERT_EQ(runVantix({"convert", vcd, "-o", session}).exitCode, 0);
    const std::string expected = readFile(session);
    const struct {
        std::string input;
        bool fromStdin;
        std::vector<std::string> options;
        std::string line;  // empty: none
    } cases[] = {
        {vcd, false, {}, "\rvantix: converting " + vcd + ": "},
        {session, false, {}, "\rvantix: converting " + session + ": "},
        {vcd, true, {}, "\rvantix: reading standard input: "},
        {vcd, false, {"-v"}, ""},
    };
    for (const auto& c : cases) {
        RunOptions terminal;
        terminal.terminalErr = true;
        if (c.fromStdin) terminal.stdinFile = c.input;
        std::vector<std::string> args = {"convert", c.fromStdin ? "-" : c.input, "-o", out, "-f", "sr"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto watched = runVantix(args, terminal);
        ASSERT_EQ(watched.exitCode, 0) << c.input << ": " << watched.err;
        EXPECT_TRUE(readFile(out) == expected) << c.input;
        if (c.line.empty()) {
            EXPECT_EQ(watched.err.find("\rvantix: converting"), std::string::npos) << watched.err;
        } else {
            EXPECT_NE(watched.err.find(c.line), std::string::npos) << watched.err;
            EXPECT_TRUE(watched.err.ends_with("\r\x1B[K")) << watched.err;
        }
    }
    // Without a terminal, nothing.
    EXPECT_EQ(runVantix({"convert", vcd, "-o", out}).err, "");
    for (const auto& path : {vcd, session, out}) std::filesystem::remove(path);
}

}  // namespace
}  // namespace vantix::cli::test
