// SPDX-License-Identifier: MIT
// Runs the vantix program as a child process with a chosen environment and collects its output.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vantix::cli::test {

struct RunResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    // VANTIX_KIT and VANTIX_VIRTUAL are removed first; these are then set.
    std::map<std::string, std::string> environment;
    // Send this signal once standard error holds the text (0: none).
    int signal = 0;
    std::string signalAfter;
    // Standard error on a pseudo-terminal instead of a pipe, as on a user's terminal.
    bool terminalErr = false;
    // Standard input read from this file (empty: the test's own).
    std::string stdinFile = {};
};

RunResult runVantix(const std::vector<std::string>& args, const RunOptions& options = {});

// A path in the temporary folder, unique to this process.
std::string tempPath(const std::string& name);
// Standard output of a shell command.
std::string shell(const std::string& command);
bool haveTool(const std::string& name);

// Command frames sent to the instrument, read from a wire trace with tshark.
struct Frame {
    int module;
    int code;
    uint32_t value;     // first payload word, 0 without one
    uint64_t transfer;  // the device's transfer number, from 1
};
std::vector<Frame> commandFrames(const std::string& pcapPath);

}  // namespace vantix::cli::test
