// SPDX-License-Identifier: MIT
// The status line of capture and generate: on a terminal it names the circuit download, a slow
// capture, the readout and the upload, and is cleared before anything else is written; anywhere
// else, and with -v, standard error is what it always was.
#include <gtest/gtest.h>

#include <regex>

#include "tests/cli/CliRunner.h"

namespace vantix::cli::test {
namespace {

// Standard error as a terminal received it, taken apart.
struct Terminal {
    std::vector<std::string> lines;  // the status lines, in the order shown
    std::string rest;                // everything else, with the terminal's "\r\n" read as "\n"
    bool textOverLine = false;       // other text came while a status line stood
    bool lineLeft = false;           // a status line still stood at the end
};

Terminal readTerminal(const std::string& err) {
    // The library's own text bar during long transfers ("\rCAPTION: MESSAGE [###   ]  30%" ... "\n").
    static const std::regex libraryBar("(\r[^\r\n]*\\] +[0-9]+%)+\r\n");
    Terminal t;
    bool shown = false;
    for (std::size_t i = 0; i < err.size();) {
        const std::size_t end = err.find("\x1B[K", i);
        const std::size_t newline = err.find('\n', i);
        std::smatch bar;
        if (err.compare(i, 4, "\r\x1B[K") == 0) {
            shown = false;
            i += 4;
        } else if (err.compare(i, 9, "\rvantix: ") == 0 && end != std::string::npos && end < newline) {
            t.lines.push_back(err.substr(i + 9, end - i - 9));
            shown = true;
            i = end + 3;
        } else if (std::regex_search(err.begin() + static_cast<long>(i), err.end(), bar, libraryBar,
                                     std::regex_constants::match_continuous)) {
            i += static_cast<std::size_t>(bar.length());
        } else {
            t.textOverLine = t.textOverLine || shown;
            if (err.compare(i, 2, "\r\n") != 0) t.rest += err[i];
            ++i;
        }
    }
    t.lineLeft = shown;
    return t;
}

TEST(CliProgress, StatusLinesOnATerminalOnly) {
    const std::string sparse = "clock=step:1s,uart=1:57600:~~~";
    const std::vector<std::string> toNull = {"-o", "/dev/null", "-f", "sr"};
    struct Case {
        std::vector<std::string> args;
        std::string virtualOptions;
        int exitCode;
        // The start of each line shown, in order; a line may be shown again as it is brought up to date.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"capture", "--virtual"},
         "clock=step:1s",
         0,
         {"loading circuit \"200MHz 8ch 32Kbit\"...", "reading out 32638 samples..."}},
        // At 10 kHz the memory takes 3.3 s: shown from the start.
        {{"capture", "--virtual", "--mode", "extclock 16ch 32Kbit", "--clock-rate", "10kHz"},
         "clock=step:1s",
         0,
         {"loading circuit \"外部ｸﾛｯｸ 16ch 32Kbit\"...",
          "capturing 32639 samples (3.2639 s at 10 kHz): ", "reading out 32639 samples..."}},
        // Once the trigger has been missed, its count stands for the captures after.
        {{"capture", "--virtual", "-t", "CH1=f", "--pre-trigger", "50", "--samples", "2000"},
         sparse,
         0,
         {"loading circuit", "reading out 32638 samples...",
          "waiting for the trigger: 1 capture(s) without a match, "}},
        {{"capture", "--virtual", "-v"}, "clock=step:1s", 0, {}},
        {{"generate", "--virtual", "-p", "CH1=01"},
         "clock=step:1s",
         0,
         {"loading circuit \"200MHz 8ch 32Kbit\"...", "uploading the pattern to generator 1..."}},
        {{"generate", "--virtual", "-p", "CH1=01", "-v"}, "clock=step:1s", 0, {}},
        // The failure's message comes on a clean line.
        {{"capture", "--virtual=6", "--mode", "200MHz 8ch 256Kbit"},
         "clock=step:1s",
         1,
         {"loading circuit \"200MHz 8ch 256Kbit\"..."}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        if (c.args[0] == "capture") args.insert(args.end(), toNull.begin(), toNull.end());
        RunOptions options{{{"VANTIX_VIRTUAL", c.virtualOptions}}, 0, ""};
        const auto piped = runVantix(args, options);
        options.terminalErr = true;
        const auto watched = runVantix(args, options);
        std::string name;
        for (const auto& arg : c.args) name += arg + " ";
        EXPECT_EQ(piped.exitCode, c.exitCode) << name << ": " << piped.err;
        EXPECT_EQ(watched.exitCode, c.exitCode) << name;
        EXPECT_EQ(piped.err.find('\x1B'), std::string::npos) << name << ": " << piped.err;

        const Terminal terminal = readTerminal(watched.err);
        EXPECT_EQ(terminal.rest, piped.err) << name;
        EXPECT_FALSE(terminal.textOverLine) << name << ": " << watched.err;
        EXPECT_FALSE(terminal.lineLeft) << name << ": " << watched.err;
        std::size_t next = 0;
        for (const std::string& line : terminal.lines) {
            if (next < c.lines.size() && line.starts_with(c.lines[next])) {
                ++next;
            } else {
                EXPECT_TRUE(next > 0 && line.starts_with(c.lines[next - 1])) << name << ": " << line;
            }
        }
        EXPECT_EQ(next, c.lines.size()) << name << ": " << watched.err;
    }
}

}  // namespace
}  // namespace vantix::cli::test
