// SPDX-License-Identifier: MIT
// capture -t: the memory is filled and searched, re-armed without a match, and the window placed
// around the trigger. A slow UART on CH1 gives sparse edges; the step clock makes every run alike.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/cli/CliRunner.h"

namespace vantix::cli::test {
namespace {

// Runs capture -t on the virtual instrument and checks where the trigger lands in the written CSV.
// sparse() supplies the signal and clock for the runs, and firstChannel turns the CSV back into
// the levels of CH1, so that the samples on both sides of the trigger can be compared. Bad
// triggers are checked by exit code and exact error text. The expected trigger position and re-arm
// count belong to this signal, so a change to sparse() can shift them.
RunOptions sparse() {
    return {{{"VANTIX_VIRTUAL", "clock=step:1s,uart=1:57600:~~~"}}, 0, ""};
}

// CH1 of each CSV row.
std::vector<int> firstChannel(const std::string& path) {
    // A file that cannot be opened gives an empty list, which the caller's size check catches.
    std::ifstream in(path);
    std::vector<int> out;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) out.push_back(line[line.find(',') + 1] - '0');
    return out;
}

TEST(CliTrigger, MatchPlacesTheWindowAndCountsReArms) {
    struct Case {
        std::string trigger;
        int preTrigger;
        int before, at;  // CH1 just before the trigger and at it
        std::string json;
    };
    const Case cases[] = {
        {"CH1=f", 50, 1, 0, R"("trigger":20575,"pre_trigger":1000,"rearms":1,)"},
        {"1=r", 0, -1, 1, R"("pre_trigger":0,"rearms":)"},
        {"CH1=e,CH2=0", 10, -1, -1, R"("pre_trigger":200,"rearms":)"},
    };
    const std::string csv = tempPath("trigger.csv");
    for (const auto& c : cases) {
        const auto result =
            runVantix({"capture", "--virtual", "-v", "--json", "-t", c.trigger, "--pre-trigger",
                       std::to_string(c.preTrigger), "--samples", "2000", "-o", csv},
                      sparse());
        ASSERT_EQ(result.exitCode, 0) << c.trigger << ": " << result.err;
        EXPECT_NE(result.out.find(c.json), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(R"("written":2000,)"), std::string::npos) << result.out;
        const auto ch1 = firstChannel(csv);
        ASSERT_EQ(ch1.size(), 2000u);
        const std::size_t at = 2000 * c.preTrigger / 100;
        if (c.before >= 0) {
            EXPECT_EQ(ch1[at - 1], c.before) << c.trigger;
        }
        if (c.at >= 0) {
            EXPECT_EQ(ch1[at], c.at) << c.trigger;
        }
        if (at > 0) {
            EXPECT_NE(ch1[at - 1], ch1[at]) << c.trigger;  // every case triggers on an edge of CH1
        }
        EXPECT_NE(result.err.find("vantix: trigger at sample "), std::string::npos) << result.err;
        // The trigger is time 0: the samples before it have negative times.
        std::ifstream in(csv);
        std::vector<std::string> rows;
        for (std::string line; std::getline(in, line);) rows.push_back(line.substr(0, line.find(',')));
        EXPECT_EQ(rows[1 + at], "0.000000000") << c.trigger;
        if (at > 0) {
            EXPECT_EQ(rows[1][0], '-') << c.trigger;
        }
    }
    // The VCD keeps its times from sample 0 and names the trigger's time as its origin.
    const std::string vcd = tempPath("trigger.vcd");
    ASSERT_EQ(runVantix({"capture", "--virtual", "-t", "CH1=f", "--pre-trigger", "50", "--samples", "2000",
                         "-i", "50ns", "-o", vcd},
                        sparse())
                  .exitCode,
              0);
    std::stringstream text;
    text << std::ifstream(vcd).rdbuf();
    EXPECT_NE(text.str().find(
                  "$timescale 10 ns $end\n$comment the trigger is sample 1000 $end\n$timezero -5000 $end\n"),
              std::string::npos)
        << text.str().substr(0, 300);
    std::remove(vcd.c_str());
    const auto rearmed = runVantix(
        {"capture", "--virtual", "-v", "-t", "CH1=f", "--pre-trigger", "50", "--samples", "2000", "-o", csv},
        sparse());
    EXPECT_NE(rearmed.err.find("vantix: no match for the trigger; re-armed (1)\n"), std::string::npos);
    EXPECT_NE(rearmed.err.find(" after 1 re-arm(s);"), std::string::npos);
}

TEST(CliTrigger, NoMatchWithinTheTimeoutAndBadTriggers) {
    // CH1 cannot be 1 and 0 at once, so only the timeout ends this run. The command line itself is
    // valid, hence status 1 and not 2.
    const auto none = runVantix(
        {"capture", "--virtual", "-t", "CH1=1,CH1=0", "--timeout", "200ms", "-o", "/dev/null", "-f", "sr"},
        sparse());
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.starts_with("vantix: no trigger within 200 ms (")) << none.err;
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"-t", "CH9=r"},
         "vantix: -t: 'CH9=r' is not CHANNEL=CONDITION (a channel of 1..8 or its name; 0, 1, r, "
         "f or e)\n"},
        {{"-t", "CH1=x"},
         "vantix: -t: 'CH1=x' is not CHANNEL=CONDITION (a channel of 1..32 or its name; 0, 1, "
         "r, f or e)\n"},
        {{"--pre-trigger", "5"}, "vantix: --pre-trigger needs -t\n"},
        {{"-t", "CH1=r", "--pre-trigger", "100"}, "vantix: --pre-trigger: '100' is not a number 0..99\n"},
        {{"-t", "CH1=r", "-r", "10:"},
         "vantix: -t places the window itself; give its length with --samples or --time\n"},
    };
    for (const auto& [extra, message] : bad) {
        // These arguments are valid by themselves, so the refusal comes from the extra ones. The
        // format is named because /dev/null has no extension to tell it from.
        std::vector<std::string> args = {"capture", "--virtual", "-o", "/dev/null", "-f", "sr"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = runVantix(args, sparse());
        EXPECT_EQ(result.exitCode, 2) << extra[0];
        EXPECT_EQ(result.err, message);
    }
}

}  // namespace
}  // namespace vantix::cli::test
