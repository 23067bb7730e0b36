// SPDX-License-Identifier: MIT
// Protocol decoders on the command line: capture -P on the virtual instrument's serial sources,
// decode of saved session files (ours and sigrok-cli's), the output forms and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/cli/CliRunner.h"

namespace vantix::cli::test {
namespace {

#ifndef VANTIX_HAVE_DECODE
// Runs the built program and judges decoding by its exit status, standard output and standard
// error. Without the decoder library only the refusal is tested. With it, onVirtual() supplies a
// simulated signal and texts() reduces the annotations to their bare text, so that runs, input
// forms and sigrok-cli can be compared with one another. Comparisons between two outputs come with
// a check on known content or on emptiness, since two empty outputs would also be equal. Tests
// that need sigrok-cli skip that part when it is not installed.
TEST(CliDecode, WithoutTheDecoderLibraryDecodingIsRefused) {
    const auto result = runVantix({"capture", "-P", "uart:rx=CH1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "vantix: protocol decoding is not built (libsigrokdecode was missing at build time)\n");
}
#else

// The stepped clock is part of each signal. Tests below compare the output of separate runs, so
// the same signal has to give the same capture each time. The 0 and the empty text mean that no
// signal is sent to the process.
RunOptions onVirtual(const std::string& signal) {
    return {{{"VANTIX_VIRTUAL", signal + ",clock=step:1s"}}, 0, ""};
}

// The annotations' texts (after "row: "), joined.
std::string texts(const std::string& out) {
    std::istringstream lines(out);
    std::string joined;
    for (std::string line; std::getline(lines, line);) {
        // Only the first ": " splits the line, so a text with a colon of its own stays whole:
        // "i2c-address-write: Address write: 50" gives "Address write: 50 ". Lines without the
        // mark are dropped.
        const auto colon = line.find(": ");
        if (colon != std::string::npos) joined += line.substr(colon + 2) + " ";
    }
    return joined;
}

TEST(CliDecode, SerialSourcesDecodeToTheBytesTheySend) {
    // The same Hello is read once as characters and once as hex, 48 65 6C 6C 6F. At 115200 baud a
    // bit lasts about 8.7 us, so the 500 ns interval puts some 17 samples in each bit; the 1000000
    // baud case at 50 ns gets 20.
    struct Case {
        const char* signal;
        std::vector<std::string> args;
        const char* expected;  // a whole repetition, found in the annotations
    } cases[] = {
        {"uart=1:115200:Hello",
         {"-i", "500ns", "-P", "uart:rx=CH1:baudrate=115200:format=ascii", "-A", "uart=rx-data"},
         "H e l l o H e l l o "},
        {"uart=1:115200:Hello",
         {"-i", "500ns", "-P", "uart:rx=CH1:baudrate=115200", "-A", "uart=rx-data"},
         "48 65 6C 6C 6F 48 "},
        {"spi=3:4:5:1000000:DEADBEEF",
         {"-i", "50ns", "-P", "spi:clk=CH3:mosi=CH4:cs=CH5", "-A", "spi=mosi-data"},
         "DE AD BE EF DE AD BE EF "},
        {"i2c=6:7:100000:0x50:0102",
         {"-i", "500ns", "-P", "i2c:scl=CH6:sda=CH7", "-A", "i2c=address-write:data-write"},
         "Address write: 50 Data write: 01 Data write: 02 Write Address write: 50 "},
        // The highest channel of the widest capture: 32 channels of model 2's second analyzer.
        {"uart=32:1000000:A",
         {"--virtual=2", "-a", "2", "-i", "50ns", "-P", "uart:rx=CH32:baudrate=1000000", "-A",
          "uart=rx-data"},
         "41 "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"capture", "--virtual"};
        // The case's own options come after the plain --virtual, so the last case carries both
        // that and --virtual=2.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = runVantix(args, onVirtual(c.signal));
        ASSERT_EQ(result.exitCode, 0) << c.signal << ": " << result.err;
        // The expected text may start anywhere in the output. It ends in a space because texts()
        // adds one after each annotation, so a longer word cannot match by its beginning.
        EXPECT_NE(texts(result.out).find(c.expected), std::string::npos) << c.signal << "\n" << result.out;
    }
}

// Without -i, a decoder timed by a baud rate gets the slowest interval with 10 samples a bit, so the
// capture holds whole messages; -i, or a decoder with no baud rate, keeps the interval asked for.
TEST(CliDecode, IntervalFollowsTheBaudRateUnlessGiven) {
    // Worked through: at 115200 baud a bit lasts 8681 ns, a tenth of it is 868 ns, and 500 ns is
    // the interval expected for that. At 1000000 baud the tenth is exactly 100 ns. At 50000000
    // baud it would be 2 ns, and the capture is expected at 5 ns, the same as with no baud rate at
    // all.
    struct Case {
        std::vector<std::string> args;
        const char* capturing;  // the verbose step that names the interval
        const char* expected;   // in the annotations
    } cases[] = {
        {{"-P", "uart:rx=CH1:baudrate=115200", "-A", "uart=rx-data"},
         "samples, 500 ns",
         "48 65 6C 6C 6F 48 "},
        {{"-P", "uart:rx=CH1:baudrate=1000000", "-A", "uart=rx-data"}, "samples, 100 ns", ""},
        {{"-P", "uart:rx=CH1:baudrate=50000000", "-A", "uart=rx-data"}, "samples, 5 ns", ""},
        {{"-i", "5ns", "-P", "uart:rx=CH1:baudrate=115200", "-A", "uart=rx-data"}, "samples, 5 ns", ""},
        {{"-P", "spi:clk=CH3:mosi=CH4:cs=CH5", "-A", "spi=mosi-data"}, "samples, 5 ns", ""},
    };
    for (const auto& c : cases) {
        // The step that names the interval appears on standard error and only with -v, so the
        // annotations on standard output can be checked apart from it.
        std::vector<std::string> args = {"capture", "--virtual", "-v"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The source stays at 115200 baud in each case, so a decoder set to another rate is not
        // expected to read Hello from it.
        const auto result = runVantix(args, onVirtual("uart=1:115200:Hello"));
        ASSERT_EQ(result.exitCode, 0) << c.args[1] << ": " << result.err;
        EXPECT_NE(result.err.find(c.capturing), std::string::npos) << c.args[1] << "\n" << result.err;
        EXPECT_NE(texts(result.out).find(c.expected), std::string::npos) << c.args[1] << "\n" << result.out;
    }
}

TEST(CliDecode, VerboseAndJsonForms) {
    // The three runs differ in one option only, so line n of each output must describe the same
    // annotation.
    const std::vector<std::string> args = {
        "capture", "--virtual", "-i", "500ns", "-P", "uart:rx=CH1:baudrate=115200", "-A", "uart=rx-data"};
    const auto plain = runVantix(args, onVirtual("uart=1:115200:Hello"));
    auto verboseArgs = args;
    verboseArgs.push_back("-v");
    const auto verbose = runVantix(verboseArgs, onVirtual("uart=1:115200:Hello"));
    auto jsonArgs = args;
    jsonArgs.push_back("--json");
    const auto json = runVantix(jsonArgs, onVirtual("uart=1:115200:Hello"));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    std::istringstream p(plain.out), v(verbose.out), j(json.out);
    std::string pl, vl, jl;
    int lines = 0;
    // Reading stops at the shortest of the three outputs, so the count after the loop is needed to
    // show that enough lines were compared.
    while (std::getline(p, pl) && std::getline(v, vl) && std::getline(j, jl)) {
        ++lines;
        // "1043-1912 uart-rx-data: 48" and {"decoder":"uart",...,"start":1043,"end":1912,...}
        const auto space = vl.find(' ');
        // The verbose form is the plain line with the sample range and one space in front, nothing
        // else.
        EXPECT_EQ(vl.substr(space + 1), pl);
        const std::string range = vl.substr(0, space);
        const std::string start = range.substr(0, range.find('-')), end = range.substr(range.find('-') + 1);
        EXPECT_TRUE(jl.starts_with("{\"decoder\":\"uart\",\"stack\":0,\"row\":\"rx-data\"")) << jl;
        // The range is cut at its dash and looked for as JSON numbers: 1043-1912 must appear as
        // "start":1043,"end":1912.
        EXPECT_NE(jl.find("\"start\":" + start + ",\"end\":" + end), std::string::npos) << jl;
    }
    // Without this the test would pass on empty output, since the loop body would never run.
    EXPECT_GT(lines, 20);
}

TEST(CliDecode, DecodeReadsSavedSessionsOursAndSigrokClis) {
    const std::string ours = tempPath("decode.sr");
    const auto saved = runVantix({"capture", "--virtual", "-i", "50ns", "-c", "3=CLK", "-o", ours},
                                 onVirtual("spi=3:4:5:1000000:DEADBEEF"));
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const auto live =
        runVantix({"capture", "--virtual", "-i", "50ns", "-c", "3=CLK", "-P", "spi:clk=CLK:mosi=CH4:cs=CH5"},
                  onVirtual("spi=3:4:5:1000000:DEADBEEF"));
    const auto decoded = runVantix({"decode", ours, "-P", "spi:clk=CLK:mosi=CH4:cs=CH5"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.out, live.out);
    EXPECT_FALSE(decoded.out.empty());
    // The status line is for a terminal only, and is gone when the command ends.
    EXPECT_EQ(decoded.err.find("decoding"), std::string::npos);
    RunOptions terminal;
    terminal.terminalErr = true;
    const auto watched = runVantix({"decode", ours, "-P", "spi:clk=CLK:mosi=CH4:cs=CH5"}, terminal);
    EXPECT_EQ(watched.out, live.out);
    EXPECT_NE(watched.err.find("\rvantix: decoding " + ours + ": "), std::string::npos) << watched.err;
    EXPECT_TRUE(watched.err.ends_with("\r\x1B[K")) << watched.err;

    if (!haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    const std::string demo = tempPath("demo-decode.sr");
    shell("sigrok-cli -d demo --channels D0,D1,D2,D3 --config samplerate=1M --samples 200000 -o '" + demo +
          "'");
    const auto ourLines = runVantix({"decode", demo, "-P", "uart:rx=D0:baudrate=9600", "-A", "uart=rx-data"});
    ASSERT_EQ(ourLines.exitCode, 0) << ourLines.err;
    const std::string theirs =
        shell("sigrok-cli -i '" + demo + "' -P uart:rx=D0:baudrate=9600 -A uart=rx-data 2>/dev/null");
    EXPECT_EQ(texts(ourLines.out), texts(theirs));
    EXPECT_FALSE(theirs.empty());
    std::filesystem::remove(ours);
    std::filesystem::remove(demo);
}

// A session without a rate whose probe numbers have gaps (1, 6, 7 of 8): CHn is sigrok's probe n,
// decoders that need no rate decode as sigrok-cli does, one that needs it says so, and a stacked
// decoder's failure ends the command with status 1 after the lines before it.
TEST(CliDecode, FilesWithoutARateOrWithGappedProbesDecodeAsSigrokCli) {
    if (!haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    const std::string full = tempPath("decode-full.sr");
    // One capture carries a UART on channel 1 and I2C on channels 6 and 7, the same three channels
    // that the altered file keeps names for.
    const auto saved = runVantix({"capture", "--virtual", "-i", "500ns", "-o", full},
                                 onVirtual("uart=1:115200:Hello,i2c=6:7:100000:0x50:0102"));
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const std::string gapped = tempPath("decode-gapped.sr");
    // The script copies each member of the session archive unchanged except metadata, which is
    // replaced by a text with no sample rate line and with names for probes 1, 6 and 7 only. The
    // sample data stay as recorded, so I2C must still decode.
    shell(
        "python3 -c \"import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1]); o=zipfile.ZipFile(sys.argv[2],'w')\n"
        "for n in z.namelist():\n"
        "  d=z.read(n)\n"
        "  if n=='metadata': d=b'[device 1]\\ncapturefile=logic-1\\ntotal probes=8\\nunitsize=1\\n"
        "probe1=A\\nprobe6=SCL\\nprobe7=SDA\\n'\n"
        "  o.writestr(n,d)\n"
        "o.close()\" '" +
        full + "' '" + gapped + "'");
    // The same wires are addressed in two ways: by probe number here, as CH6 and CH7, and by the
    // names in the file for sigrok-cli, as SCL and SDA.
    const auto i2c = runVantix({"decode", gapped, "-P", "i2c:scl=CH6:sda=CH7"});
    ASSERT_EQ(i2c.exitCode, 0) << i2c.err;
    const std::string theirs = shell("sigrok-cli -i '" + gapped + "' -P i2c:scl=SCL:sda=SDA 2>/dev/null");
    EXPECT_EQ(texts(i2c.out), texts(theirs));
    EXPECT_NE(texts(i2c.out).find("Address write: 50"), std::string::npos) << i2c.out;

    // Points the decoder search at the test decoders, where vantix_fail_stacked is found.
    const RunOptions failing{{{"SIGROKDECODE_DIR", VANTIX_TEST_DECODERS}}, 0, ""};
    // Status 1 stands for decoding that cannot be carried out or breaks off, status 2 for a -P
    // that does not fit the file. The second case names channel 2, which the altered file does not
    // list.
    const struct {
        std::string file;
        std::string stack;
        int status;
        std::string err;
    } cases[] = {
        {gapped, "uart:rx=CH1", 1, "vantix: uart: needs the sample rate, which the capture does not give\n"},
        {gapped, "i2c:scl=CH2:sda=CH7", 2,
         "vantix: -P i2c:scl=CH2:sda=CH7: i2c: channel scl on CH2: the file did not record probe 2\n"},
        {full, "uart:rx=CH1:baudrate=115200,vantix_fail_stacked", 1,
         "vantix: uart,vantix_fail_stacked: decoding failed: KeyError: 'packet 5'\n"},
    };
    for (const auto& c : cases) {
        const auto result = runVantix({"decode", c.file, "-P", c.stack}, failing);
        EXPECT_EQ(result.exitCode, c.status) << c.stack;
        EXPECT_EQ(result.err, c.err) << c.stack;
    }
    // Run once more for its standard output: the stacked decoder fails at packet 5, and what came
    // before, up to Packet 4, must have been printed already.
    const auto stacked =
        runVantix({"decode", full, "-P", "uart:rx=CH1:baudrate=115200,vantix_fail_stacked"}, failing);
    EXPECT_EQ(std::count(stacked.out.begin(), stacked.out.end(), '\n') > 4, true) << stacked.out;
    EXPECT_NE(stacked.out.find("vantix_fail_stacked-packet: Packet 4\n"), std::string::npos) << stacked.out;
    std::filesystem::remove(full);
    std::filesystem::remove(gapped);
}

// What capture writes, convert and decode read back from a file or standard input in every form,
// and sigrok-cli's VCD and CSV too: the same samples (as CSV) and the same annotations.
TEST(CliDecode, ConvertAndDecodeReadVcdCsvAndStandardInput) {
    // Two sources at once, so that the forms have to keep several channels apart.
    const auto virtualSignal = onVirtual("uart=1:115200:Hello,i2c=6:7:100000:0x50:0102");
    const std::string base = tempPath("roundtrip");
    // Each form comes from a capture of its own. The comparisons below therefore hold only while
    // the virtual signal repeats exactly from run to run.
    for (const char* format : {"sr", "vcd", "csv"}) {
        const auto saved = runVantix(
            {"capture", "--virtual", "-i", "500ns", "-o", base + "." + format, "-f", format}, virtualSignal);
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
    }
    // The session file sets the standard: its samples as CSV and its annotations are what the
    // other forms must reproduce byte for byte.
    const auto reference = runVantix({"convert", base + ".sr", "-o", "-", "-f", "csv"});
    const auto annotations = runVantix({"decode", base + ".sr", "-P", "i2c:scl=CH6:sda=CH7"});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    ASSERT_EQ(annotations.exitCode, 0) << annotations.err;
    // The later checks only compare outputs with each other, so the reference itself needs one
    // known text.
    EXPECT_NE(annotations.out.find("Address write: 50"), std::string::npos);
    const std::string vantix = VANTIX_CLI_PATH;
    for (const char* format : {"sr", "vcd", "csv"}) {
        const std::string file = base + "." + format;
        const auto converted = runVantix({"convert", file, "-o", "-", "-f", "csv"});
        EXPECT_EQ(converted.exitCode, 0) << format << ": " << converted.err;
        EXPECT_EQ(converted.out, reference.out) << format;
        EXPECT_EQ(runVantix({"decode", file, "-P", "i2c:scl=CH6:sda=CH7"}).out, annotations.out) << format;
        // Standard input brings no file name, and no option tells the form, so the content alone
        // has to show whether it is a session, VCD or CSV.
        EXPECT_EQ(shell("'" + vantix + "' decode - -P i2c:scl=CH6:sda=CH7 < '" + file + "'"), annotations.out)
            << format;
    }
    // The pipe the command line is for.
    EXPECT_EQ(
        shell("VANTIX_VIRTUAL='uart=1:115200:Hello,i2c=6:7:100000:0x50:0102,clock=step:1s' '" + vantix +
              "' capture --virtual -i 500ns -o - -f vcd | '" + vantix + "' decode - -P i2c:scl=CH6:sda=CH7"),
        annotations.out);

    if (!haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    // Channels without gaps: sigrok-cli 0.7's VCD output puts a gapped file's probes on the wrong wires.
    const std::string demo = tempPath("demo-text.sr");
    shell("sigrok-cli -d demo -C D0,D1,D2 -c samplerate=1M --samples 3000 -o '" + demo + "'");
    // The reference is this program's own CSV of the demo session. sigrok-cli then writes the same
    // session as VCD and CSV, and both must convert to that text, although its CSV layout may
    // differ.
    const auto theirs = runVantix({"convert", demo, "-o", "-", "-f", "csv"});
    for (const char* format : {"vcd", "csv"}) {
        const std::string file = base + "-sigrok." + format;
        shell("sigrok-cli -i '" + demo + "' -O " + format + " > '" + file + "'");
        const auto converted = runVantix({"convert", file, "-o", "-", "-f", "csv"});
        EXPECT_EQ(converted.exitCode, 0) << format << ": " << converted.err;
        EXPECT_EQ(converted.out, theirs.out) << format;
        std::filesystem::remove(file);
    }
    for (const char* format : {"sr", "vcd", "csv"}) std::filesystem::remove(base + "." + format);
    std::filesystem::remove(demo);
}

TEST(CliDecode, BadDecodersAreRefusedBeforeTheInstrumentInOneLine) {
    // No instrument: a refusal after the bring-up would report OpenUSB instead.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"capture", "-P", "uartt:rx=CH1"},
         "vantix: -P uartt:rx=CH1: unknown decoder 'uartt'; did you mean uart?\n"},
        {{"capture", "-P", "uart:rx=CH1:baudrate=fast"},
         "vantix: -P uart:rx=CH1:baudrate=fast: uart: option baudrate takes a whole number, not 'fast'\n"},
        // The decoders divide by the rate: Python's ZeroDivisionError is never the answer.
        {{"capture", "-P", "uart:rx=CH1:baudrate=0"},
         "vantix: uart: option baudrate takes a rate above 0, not '0'\n"},
        {{"capture", "-P", "uart:rx=CH1:baudrate=-1"},
         "vantix: uart: option baudrate takes a rate above 0, not '-1'\n"},
        {{"capture", "-P", "uart:rx=CH1:tx=CH1"}, "vantix: uart: channels rx and tx are both on CH1\n"},
        // A name that is no decoder is not imported: Python's "this" would print on standard output.
        {{"capture", "-P", "this"},
         "vantix: -P this: unknown decoder 'this'; vantix decode -L lists the installed decoders\n"},
        {{"capture", "-P", "uart:rx=CH1", "-A", "uart=nothing"}, ""},
        {{"capture", "-A", "uart=rx-data"}, "vantix: -A needs a decoder (-P)\n"},
        {{"capture", "-o", "-", "-f", "vcd", "-P", "uart:rx=CH1"},
         "vantix: -o - and --json or -P would both write standard output\n"},
        {{"decode", "-P", "uart:rx=CH1"}, "vantix: decode needs a session file (see vantix decode --help)\n"},
    };
    for (const auto& [args, message] : cases) {
        const auto result = runVantix(args);
        EXPECT_EQ(result.exitCode, 2) << args[2];
        if (!message.empty()) {
            EXPECT_EQ(result.err, message);
        }
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "") << args[2];
    }
}

#endif

}  // namespace
}  // namespace vantix::cli::test
