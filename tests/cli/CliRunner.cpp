// SPDX-License-Identifier: MIT
#include "tests/cli/CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

// Starts the vantix program with its output on two pipes, reads both until the child closes them
// and then collects its exit status. A caller can have a signal sent as soon as a given text shows
// up on standard error. The other helpers run shell commands, and commandFrames() builds on
// shell() to turn tshark's listing of a USB trace into command frames.
extern char** environ;

namespace vantix::cli::test {

RunResult runVantix(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("VANTIX_KIT=") || entry.starts_with("VANTIX_VIRTUAL=")) continue;
        env.push_back(entry);
    }
    for (const auto& [key, value] : options.environment) env.push_back(key + "=" + value);
    std::vector<std::string> argv = {VANTIX_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPtrs, envPtrs;
    for (auto& a : argv) argvPtrs.push_back(a.data());
    argvPtrs.push_back(nullptr);
    for (auto& e : env) envPtrs.push_back(e.data());
    envPtrs.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) return {};
    if (options.terminalErr) {
        // The terminal's side stands where the pipe's reading end would.
        errPipe[0] = posix_openpt(O_RDWR | O_NOCTTY);
        if (errPipe[0] < 0 || grantpt(errPipe[0]) != 0 || unlockpt(errPipe[0]) != 0) return {};
        errPipe[1] = ::open(ptsname(errPipe[0]), O_RDWR | O_NOCTTY);
        if (errPipe[1] < 0) return {};
    } else if (pipe(errPipe) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (!options.stdinFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.stdinFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argvPtrs[0], &actions, nullptr, argvPtrs.data(), envPtrs.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = std::strerror(spawned);
        return result;
    }
    bool signalled = options.signal == 0;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
        }
        if (!signalled && result.err.find(options.signalAfter) != std::string::npos) {
            kill(pid, options.signal);
            signalled = true;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string tempPath(const std::string& name) {
    // The same name gives the same path again within one process.
    return (std::filesystem::temp_directory_path() / ("vantix-cli-" + std::to_string(getpid()) + "-" + name))
        .string();
}

std::string shell(const std::string& command) {
    std::string out;
    // The command's exit status is dropped, and a pipe that cannot be opened gives an empty
    // string.
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool haveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<Frame> commandFrames(const std::string& pcapPath) {
    std::vector<Frame> frames;
    std::istringstream lines(
        shell("tshark -r '" + pcapPath +
              "' -T fields -e usb.urb_type -e usb.endpoint_address -e usb.capdata 2>/dev/null"));
    std::string line;
    uint64_t transfer = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string type, endpoint, hex;
        fields >> type >> endpoint >> hex;
        if (type != "'S'") continue;  // every transfer is one submission and one completion
        // Counted before the endpoint filter, so the numbers also cover submissions that give no
        // frame.
        ++transfer;
        if (endpoint != "0x02" && endpoint != "0x06") continue;
        std::erase(hex, ':');
        // A frame needs at least the two bytes of its command word, which are four hex digits.
        if (hex.size() < 4) continue;
        auto byte = [&](std::size_t i) {
            return static_cast<uint32_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        };
        // Words arrive low byte first: the bytes 34 12 make 0x1234, thus module 1 and code 0x234.
        const uint32_t word = byte(0) | byte(1) << 8;
        const uint32_t value = hex.size() >= 12 ? byte(2) | byte(3) << 8 | byte(4) << 16 | byte(5) << 24 : 0;
        frames.push_back({static_cast<int>(word >> 12), static_cast<int>(word & 0xFFF), value, transfer});
    }
    return frames;
}

}  // namespace vantix::cli::test
