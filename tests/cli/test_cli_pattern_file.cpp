// SPDX-License-Identifier: MIT
// Pattern files are read with care: only regular files and standard input, no larger than the
// largest pattern a generator holds, every read checked, and each refusal one line and a status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/cli/CliRunner.h"

namespace vantix::cli::test {
namespace {

TEST(CliPatternFile, FoldersDevicesHugeAndUnreadableFilesAreRefused) {
    const std::string huge = tempPath("huge.pattern");
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, 9'000'000);  // sparse: larger than 32 full lines of 262,144 bits
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::tuple<std::string, int, std::string> cases[] = {
        {folder, 2, "vantix: --pattern-file: '" + folder + "' is not a regular file\n"},
        {"/dev/zero", 2, "vantix: --pattern-file: '/dev/zero' is not a regular file\n"},
        {huge, 2,
         "vantix: --pattern-file: '" + huge +
             "' is larger than any pattern a generator holds (8389120 bytes)\n"},
        {tempPath("missing.pattern"), 2,
         "vantix: --pattern-file: cannot read '" + tempPath("missing.pattern") +
             "': No such file or directory\n"},
        // A regular file whose first read fails (EIO).
        {"/proc/self/mem", 2,
         "vantix: --pattern-file: reading '/proc/self/mem' failed: Input/output error\n"},
    };
    // No instrument is attached: each is refused before the bring-up would report one missing.
    for (const auto& [path, status, message] : cases) {
        const auto result = runVantix({"generate", "-P", path});
        EXPECT_EQ(result.exitCode, status) << path;
        if (!message.empty()) {
            EXPECT_EQ(result.err, message);
        }
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    std::filesystem::remove(huge);
}

TEST(CliPatternFile, StandardInputPlaysAndAnEndlessOneIsCutOff) {
    const std::string program = VANTIX_CLI_PATH;
    const std::string env = "VANTIX_KIT= VANTIX_VIRTUAL=clock=step:1s ";
    EXPECT_EQ(shell("printf 'CH1=0110\\nCH2=1001\\n' | " + env + program +
                    " generate --virtual -P - 2>&1; echo $?"),
              "0\n");
    EXPECT_EQ(
        shell("printf 'CH1=01x\\n' | " + env + program + " generate --virtual -P - 2>/dev/null; echo $?"),
        "2\n");
    EXPECT_EQ(shell("yes CH1=0101 | " + env + program + " generate --virtual -P - 2>&1"),
              "vantix: --pattern-file: standard input is larger than any pattern a generator holds (8389120 "
              "bytes)\n");
}

}  // namespace
}  // namespace vantix::cli::test
