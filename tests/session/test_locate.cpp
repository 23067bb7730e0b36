// SPDX-License-Identifier: MIT
// Where the programs find circuit files and the virtual instrument, and its option list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "session/Locate.h"

namespace vantix::session {
namespace {

namespace fs = std::filesystem;

// An installed tree: bin/, share/vantix/circuits/, lib/<multiarch>/vantix/.
struct Tree {
    // The process id keeps test programs running at the same time apart. Within one process the
    // name repeats, so the destructor must remove the tree before the next test builds its own.
    Tree() : root(fs::temp_directory_path() / ("vantix-locate-" + std::to_string(::getpid()))) {
        fs::create_directories(root / "bin");
    }
    ~Tree() { fs::remove_all(root); }
    void touch(const fs::path& relative) {
        fs::create_directories((root / relative).parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete when
        // touch returns.
        std::ofstream(root / relative) << "x";
    }
    // Ends in a slash, so that a file name can be appended directly.
    std::string bin() const { return (root / "bin").string() + "/"; }
    fs::path root;
};

TEST(Locate, CircuitsBesideTheProgramFirstThenTheSharedFolder) {
    Tree tree;
    // With no circuit file in either place, the answer falls back to the program's folder.
    EXPECT_EQ(circuitFolder(tree.bin()), tree.bin());
    tree.touch("share/vantix/circuits/KV-340_200m8ch32k.ttf");
    EXPECT_EQ(circuitFolder(tree.bin()), (tree.root / "share/vantix/circuits").string() + "/");
    // Both places now hold the file, and the one beside the program wins.
    tree.touch("bin/KV-340_200m8ch32k.ttf");
    EXPECT_EQ(circuitFolder(tree.bin()), tree.bin());
}

TEST(Locate, VirtualInstrumentBesideTheProgramFirstThenTheLibraryFolder) {
    Tree tree;
    // The lookup returns nothing for a missing file, while expectedPluginPath still gives the path
    // where it would be.
    EXPECT_EQ(virtualPluginPath(tree.bin()), std::nullopt);
    EXPECT_EQ(expectedPluginPath(tree.bin()), tree.bin() + "libvantix_virtual.so");
    const std::string installed = "lib/" VANTIX_MULTIARCH "/vantix/libvantix_virtual.so";
    tree.touch(installed);
    EXPECT_EQ(virtualPluginPath(tree.bin()), (tree.root / installed).string());
    tree.touch("bin/libvantix_virtual.so");
    EXPECT_EQ(virtualPluginPath(tree.bin()), tree.bin() + "libvantix_virtual.so");
}

// The type entry is replaced; every other entry is kept as written, escaped commas and spaces too.
TEST(Locate, OptionListKeepsTheTextIntact) {
    // The new type comes first and all old type entries go, even with blanks or tabs around the
    // key. Entries end at unescaped commas, so in "a\,type=2" the type belongs to the UART text
    // and stays, while " type=5" and the empty entry after it are dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"", "type=7"},
        {"clock=step:50ms", "type=7,clock=step:50ms"},
        {"trace=/tmp/t.pcap,type=3,unplug=40", "type=7,trace=/tmp/t.pcap,unplug=40"},
        {"uart=1:115200:Hello\\, world", "type=7,uart=1:115200:Hello\\, world"},
        {"uart=1:9600:a\\,type=2, type=5,,clock=manual", "type=7,uart=1:9600:a\\,type=2,clock=manual"},
        {"signals=1:x y", "type=7,signals=1:x y"},
        {"\ttype=8,type =8, type\t= 2,clock=manual", "type=7,clock=manual"},
        {"clock=manual,uart=1:9600:a\\", "type=7,clock=manual,uart=1:9600:a\\"},
    };
    for (const auto& [options, expected] : cases)
        EXPECT_EQ(withVirtualType(options, "7"), expected) << options;
}

}  // namespace
}  // namespace vantix::session
