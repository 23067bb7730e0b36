// SPDX-License-Identifier: MIT
// The command line's notes and shell completion against the program: every example in docs/cli.md
// runs on the virtual instrument, and every option of every command is shown and completed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/cli/CliRunner.h"

namespace vantix::cli::test {
namespace {

// The option tests loop over this list, so a new command is checked against the examples,
// completions and man page only once it is added here.
const std::vector<std::string> kCommands = {"scan", "capture", "generate", "convert", "decode"};

// A file that cannot be opened gives an empty string and no error, so callers notice it only
// through what they then fail to find.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every option a command's --help lists: "--name" and its short form ("-n", or empty).
std::map<std::string, std::string> helpOptions(const std::string& command) {
    std::map<std::string, std::string> names;
    const std::string help = runVantix({command, "--help"}).out;
    // The match starts at the beginning of a line, so an option mentioned in the middle of a
    // description is not taken for a listed one. From "  -o, --output FILE" the first group is
    // "-o, " and the second "--output".
    const std::regex option(R"(^ +(-\S, )?(--[a-z-]+))");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // The first two characters of "-o, " are the short form without its comma and space.
        if (std::regex_search(line, m, option)) names[m[2]] = m[1].matched ? m[1].str().substr(0, 2) : "";
    }
    return names;
}

std::vector<std::string> docExamples() {
    std::vector<std::string> examples;
    std::istringstream lines(readFile(VANTIX_DOCS_DIR "/cli.md"));
    for (std::string line; std::getline(lines, line);) {
        // An example is a line indented by four spaces with a "$ " prompt; dropping those six
        // characters leaves the command as a user would type it.
        if (line.starts_with("    $ ")) examples.push_back(line.substr(6));
    }
    return examples;
}

TEST(CliDocs, EveryExampleRunsOnTheVirtualInstrument) {
    const auto examples = docExamples();
    // Without a lower bound, a moved file or a changed prompt style would leave nothing to run and
    // the test would pass.
    ASSERT_GT(examples.size(), 20u);
    // The examples run in document order in one folder, so an example can read a file that an
    // earlier one wrote.
    const std::string folder = tempPath("examples");
    std::filesystem::create_directories(folder);
    // The examples call plain "vantix", so the folder of the built program goes first in PATH,
    // ahead of an installed copy.
    const std::string bin = std::filesystem::path(VANTIX_CLI_PATH).parent_path().string();
    for (const auto& example : examples) {
#ifndef VANTIX_HAVE_DECODE
        if (example.find(" -P uart") != std::string::npos ||
            example.find("decoder uart") != std::string::npos ||
            example.find("vantix decode") != std::string::npos) {
            continue;  // decoding is not built
        }
#endif
        int expected = 0;
        // The marker is a comment to the shell as well, so it can stay in the command. "# exit 2"
        // expects status 2; an example without it must end with 0.
        if (const auto at = example.find("# exit "); at != std::string::npos)
            expected = std::stoi(example.substr(at + 7));
        // The example sits inside single quotes for sh -c, so each quote of its own becomes '\'',
        // which closes the string, adds a quote and opens it again. Its output is discarded,
        // leaving only the echoed status to parse.
        const std::string status =
            shell("cd '" + folder + "' && PATH='" + bin + "':$PATH VANTIX_VIRTUAL=clock=step:1s sh -c '" +
                  std::regex_replace(example, std::regex("'"), "'\\''") + "' >/dev/null 2>&1; echo $?");
        EXPECT_EQ(std::stoi(status), expected) << example;
    }
    std::filesystem::remove_all(folder);
}

TEST(CliDocs, EveryOptionHasAnExampleAndACompletion) {
    const auto examples = docExamples();
    const std::string bash = readFile(VANTIX_COMPLETION_DIR "/vantix.bash");
    const std::string zsh = readFile(VANTIX_COMPLETION_DIR "/_vantix");
    for (const auto& command : kCommands) {
        const auto options = helpOptions(command);
        // Guards against a changed help layout: if the expression matched nothing, the loop below
        // would check nothing.
        EXPECT_GT(options.size(), 2u) << command;
        // The completion's list for the command: from "command) options=" to the next ";;" or ")".
        const auto bashList = bash.substr(bash.find("        " + command + ") options="));
        const auto zshList = zsh.substr(zsh.find("    " + command + ") options=("));
        for (const auto& [option, shortName] : options) {
            // The long name must end in a space, "=" or the end of the line, so a longer option
            // that begins with it does not count. The short form has no such end, which lets
            // "-w40" count as a use of -w.
            const std::regex used(" (" + option + "(\\s|=|$)" + (shortName.empty() ? "" : "|" + shortName) +
                                  ")");
            // The search starts at the command's own name, so options that stand before it in a
            // pipeline are not credited to it.
            const bool shown = std::any_of(examples.begin(), examples.end(), [&](const std::string& e) {
                const auto at = e.find("vantix " + command);
                return at != std::string::npos && std::regex_search(e.substr(at), used);
            });
            // Only --help may go without an example; the completions below must still offer it.
            EXPECT_TRUE(shown || option == "--help")
                << command << " " << option << " has no example in docs/cli.md";
            EXPECT_TRUE(
                std::regex_search(bashList.substr(0, bashList.find(";;")), std::regex(option + "(\\s|\")")))
                << command << " " << option << " in bash";
            EXPECT_NE(zshList.substr(0, zshList.find(";;")).find(option), std::string::npos)
                << command << " " << option << " in zsh";
        }
    }
}

TEST(CliDocs, BashCompletesCommandsOptionsAndValues) {
    if (!haveTool("bash")) GTEST_SKIP() << "bash is not installed";
    const std::pair<const char*, const char*> cases[] = {
        {"vantix con", "convert"},       {"vantix capture --sam", "--samples"},
        {"vantix capture -f v", "vcd"},  {"vantix capture -i 2", "25ns 250ns"},
        {"vantix decode -P ua", "uart"}, {"vantix scan --j", "--json"},
    };
    for (const auto& [line, expected] : cases) {
        // Sets the variables bash itself would set on a Tab press, with COMP_CWORD as the index of
        // the last word, then prints the replies joined by spaces. "vantix capture -i 2" is four
        // words, so index 3 is completed and gives "25ns 250ns".
        const std::string script =
            std::string("source '") + VANTIX_COMPLETION_DIR + "/vantix.bash'; COMP_WORDS=(" + line +
            "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); " + "_vantix; echo \"${COMPREPLY[*]}\"";
        EXPECT_EQ(shell("bash -c '" + script + "'"), std::string(expected) + "\n") << line;
    }
}

// The keys of a documented table: the "| `key` |" rows after the heading, up to the next blank line.
std::set<std::string> documentedKeys(const std::string& heading) {
    const std::string doc = readFile(VANTIX_DOCS_DIR "/cli.md");
    const auto at = doc.find("### " + heading + "\n");
    // A fatal assertion needs a function returning void, so this one only records the failure; the
    // next lines then read an empty text and return no keys.
    EXPECT_NE(at, std::string::npos) << heading;
    std::set<std::string> keys;
    std::istringstream lines(doc.substr(at == std::string::npos ? doc.size() : at));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);  // the blank line after the heading
    // Only a backticked lower-case name in the first column counts, which passes over the line of
    // dashes under the table's header.
    const std::regex row(R"(^\| `([a-z_]+)` \|)");
    while (std::getline(lines, line) && !line.empty()) {
        std::smatch m;
        if (std::regex_search(line, m, row)) keys.insert(m[1]);
    }
    return keys;
}

std::set<std::string> jsonKeys(const std::string& text) {
    std::set<std::string> keys;
    // The raw string needs its own delimiter because the pattern contains a parenthesis followed
    // by a quote, which would end a plain one. The expression is a named variable because the
    // iterators keep a pointer to it.
    const std::regex key(R"re("([a-z_]+)":)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
        keys.insert((*it)[1]);
    return keys;
}

TEST(CliDocs, JsonKeysAreDocumentedKeyByKey) {
    const RunOptions step{{{"VANTIX_VIRTUAL", "clock=step:1s"}}, 0, ""};
    const auto scan = runVantix({"scan", "--virtual", "--json"}, step);
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_TRUE(scan.out.starts_with("{\"version\":2,")) << scan.out;
    EXPECT_EQ(jsonKeys(scan.out), documentedKeys("`scan --json`"));
    // Between them the two captures print every key: the plain one and one with a file and a trigger.
    const auto plain = runVantix({"capture", "--virtual", "--json"}, step);
    const auto full =
        runVantix({"capture", "--virtual", "--json", "-t", "CH1=r", "-o", "/dev/null", "-f", "sr"}, step);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(full.exitCode, 0) << full.err;
    EXPECT_TRUE(plain.out.starts_with("{\"version\":1,")) << plain.out;
    auto keys = jsonKeys(plain.out);
    keys.merge(jsonKeys(full.out));
    EXPECT_EQ(keys, documentedKeys("`capture --json`"));
}

TEST(CliDocs, ManPageHasEveryOptionOfEveryCommand) {
    const std::string man = readFile(VANTIX_DOCS_DIR "/man/vantix.1");
    for (const auto& command : kCommands) {
        for (const auto& [option, shortName] : helpOptions(command)) {
            // roff writes a dash as "\-".
            const std::string shown = std::regex_replace(option, std::regex("-"), "\\-");
            // One of three endings must follow the name, so a longer option with the same
            // beginning does not stand in for it.
            const bool listed = man.find(shown + " ") != std::string::npos ||
                                man.find(shown + "\"") != std::string::npos ||
                                man.find(shown + "\n") != std::string::npos;
            EXPECT_TRUE(listed) << command << " " << option << " is missing from docs/man/vantix.1";
        }
    }
}

}  // namespace
}  // namespace vantix::cli::test
