// SPDX-License-Identifier: MIT
// vantix: the command line. Dispatches to scan, capture, generate, convert and decode.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "common/TerminalText.h"

namespace vantix::cli {
namespace {

void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: vantix COMMAND [OPTIONS]\n"
                 "       vantix --version | --help\n\n"
                 "Commands:\n"
                 "  scan      show the attached instrument\n"
                 "  capture   run one capture and write it (sr, vcd, csv, bin, png, or text), or decode it\n"
                 "  generate  play a pattern on a generator\n"
                 "  convert   write a saved session file in another format\n"
                 "  decode    run protocol decoders over a saved session file\n\n"
                 "'vantix COMMAND --help' describes a command's options. The instrument's commands\n"
                 "take --virtual[=TYPE] to use the virtual instrument instead of the USB port.\n");
}

}  // namespace
}  // namespace vantix::cli

int main(int argc, char* argv[]) {
    using namespace vantix::cli;
    // Owns the argument strings for the whole run: command refers to its first element and args is
    // a view of the others, so it must outlive both and not be resized.
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty()) {
        printUsage(stderr);
        return kExitUsage;
    }
    const std::string& command = all.front();
    const std::span<const std::string> args(all.begin() + 1, all.end());
    // --version is answered wherever it stands among the options (before a "--").
    const auto optionsEnd = std::find(all.begin(), all.end(), "--");
    // Whole arguments are compared, ahead of the dispatch, so "capture --version" prints the
    // version without running a capture. With no "--" present, optionsEnd is all.end() and the
    // full list is searched.
    if (std::find(all.begin(), optionsEnd, "--version") != optionsEnd) {
        std::printf("vantix 4.50\n");
        return 0;
    }
    try {
        if (command == "scan") return runScan(args);
        if (command == "capture") return runCapture(args);
        if (command == "generate") return runGenerate(args);
        if (command == "convert") return runConvert(args);
        if (command == "decode") return runDecode(args);
        if (command == "--help" || command == "-h" || command == "help") {
            if (args.empty()) {
                printUsage(stdout);
                return 0;
            }
            // "vantix help scan" takes the same path as "vantix scan --help", so a command's
            // option text is produced in one place.
            const std::vector<std::string> help = {"--help"};
            if (args.front() == "scan") return runScan(help);
            if (args.front() == "capture") return runCapture(help);
            if (args.front() == "generate") return runGenerate(help);
            if (args.front() == "convert") return runConvert(help);
            if (args.front() == "decode") return runDecode(help);
        }
        std::fprintf(stderr,
                     "vantix: unknown command '%s' (scan, capture, generate, convert or decode; see vantix "
                     "--help)\n",
                     command.c_str());
        return kExitUsage;
    } catch (const CliError& error) {
        // Reasons quote file contents (probe names, metadata, a decoder's error): escaped.
        std::fprintf(stderr, "vantix: %s\n", vantix::terminalText(error.what()).c_str());
        return error.exitCode;
    } catch (const std::bad_alloc&) {
        // This handler must stand before the std::exception one, which would otherwise catch
        // bad_alloc too. Its fixed text needs no string built while memory is short.
        std::fprintf(stderr, "vantix: out of memory\n");
        return kExitFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantix: %s\n", vantix::terminalText(error.what()).c_str());
        return kExitFailure;
    }
}
