// SPDX-License-Identifier: MIT
// The session against the recording stand-in: the bring-up's calls, the status width rule, the
// readout that fails, the generator's start, and the module facts.
#include <gtest/gtest.h>

#include <functional>

#include "session/Session.h"
#include "tests/session/RecordingApi.h"

namespace vantix::session::test {
namespace {

// Fixture of a Script, which records the api calls and decides their results, and a Session that
// runs on that api. A test fills s, drives the session and then compares s.calls.
class SessionTest : public testing::Test {
protected:
    // recordingApi() takes no argument, so the Script is reached through the script pointer. Both
    // members are built before this body runs, so script is not yet set while the Session
    // constructor runs. The destructor clears it, so it does not outlive s.
    SessionTest() { script = &s; }
    ~SessionTest() override { script = nullptr; }

    // An 8-channel analyzer of Version 4 at module 8 and a generator at module 1.
    void typicalCircuit(int32_t genVersion = 3, int32_t genRevision = 1, int32_t genDepth = 256) {
        // Each slot has three table entries, eight apart: the module at [slot], the channels at
        // [slot + 8] and the depth at [slot + 16]. The analyzer is slot 0 and the generator slot
        // 4, hence 4, 12 and 20 below.
        s.table[0] = 8;
        s.table[8] = 8;
        s.table[16] = 32768;
        // Version and Revision are indexed by module number, not by slot.
        s.props.Version[8] = 4;
        s.table[4] = 1;
        s.table[12] = 8;
        s.table[20] = genDepth;
        s.props.Version[1] = genVersion;
        s.props.Revision[1] = genRevision;
        s.counts[0] = 1;
        s.counts[1] = 1;
    }
    // Keeps the SendCommand entries and drops the 12 characters of "SendCommand ", so "SendCommand
    // 8/33 128" becomes "8/33 128": the module, the code and, where there is one, the value.
    std::vector<std::string> sends() const {
        std::vector<std::string> out;
        for (const auto& c : s.calls)
            if (c.starts_with("SendCommand")) out.push_back(c.substr(12));
        return out;
    }

    Script s;
    Session session{recordingApi()};
};

TEST_F(SessionTest, BringUpSendsEveryStepInOrder) {
    typicalCircuit();
    std::vector<Step> steps;
    EXPECT_FALSE(session.bringUp({}, "/f/", Checking::StopAtFailure,
                                 [&](const Outcome& o) { steps.push_back(o.step); }));
    const std::vector<std::string> head = {
        "GetLibVersion", "OpenUSB",           "ReceiveData 0/225 8", "DownLoad 200MHz 8ch 32Kbit /f/",
        "Sleep 1",       "SendCommand 0/224", "CheckProperty"};
    ASSERT_GE(s.calls.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(s.calls.begin(), s.calls.begin() + 7), head);
    // After 0/224, the analyzer's commands go to module 8 and then the generator's to module 1.
    // The last three choose the output interval, the pattern length (8 for 256 words) and the
    // repeat setting.
    const std::vector<std::string> setUp = {"0/224",  "8/65 0",    "8/33 128", "8/34 1",
                                            "8/35 0", "8/36 0",    "8/37 0",   "8/38 0",
                                            "8/39 0", "1/161 113", "1/160 8",  "1/163 1"};
    EXPECT_EQ(sends(), setUp);
    // The observer hears one outcome for each step, not for each call: the eleven commands after
    // 0/224 give a single SetUp.
    EXPECT_EQ(steps, (std::vector<Step>{Step::Version, Step::Open, Step::HardwareInfo, Step::Download,
                                        Step::StartCircuit, Step::Query, Step::SetUp}));
    EXPECT_EQ(session.hardwareInfo, 0x00020000u);
    EXPECT_TRUE(session.isOpen());
}

// CarryOn forgives a failed hardware-info read or set-up command, and bringUp then returns no
// failure. A failed open, download or query ends the bring-up even with CarryOn.
TEST_F(SessionTest, FailedTransfersEndTheBringUpOnlyWhenAsked) {
    struct Case {
        const char* failing;
        Checking checking;
        std::optional<Step> step;  // the failure returned
        const char* lastCall;
    } cases[] = {
        {"ReceiveData 0/225 8", Checking::StopAtFailure, Step::HardwareInfo, "ReceiveData 0/225 8"},
        {"ReceiveData 0/225 8", Checking::CarryOn, std::nullopt, "SendCommand 1/163 1"},
        {"SendCommand 8/36 0", Checking::StopAtFailure, Step::SetUp, "SendCommand 8/36 0"},
        {"SendCommand 8/36 0", Checking::CarryOn, std::nullopt, "SendCommand 1/163 1"},
        {"DownLoad", Checking::CarryOn, Step::Download, "DownLoad 200MHz 8ch 32Kbit /f/"},
        {"CheckProperty", Checking::CarryOn, Step::Query, "CheckProperty"},
        {"OpenUSB", Checking::CarryOn, Step::Open, "OpenUSB"},
    };
    for (const auto& c : cases) {
        Script fresh;
        // Assigning to s drops the previous case's calls and results but keeps its address, which
        // script points at.
        s = fresh;
        typicalCircuit();
        // A key can be a whole recorded call or just its opening word, as "DownLoad" is.
        s.results[c.failing] = VANTIX_ERR_READ;
        Session one(recordingApi());
        const auto failed = one.bringUp({}, "/f/", c.checking);
        EXPECT_EQ(failed ? std::optional<Step>(failed->step) : std::nullopt, c.step) << c.failing;
        // The last recorded call shows where the bring-up stopped. With CarryOn a failed 8/36
        // still leads to 1/163 1, the last set-up command.
        EXPECT_EQ(s.calls.back(), c.lastCall) << c.failing;
        if (failed && failed->step == Step::SetUp) {
            EXPECT_EQ(failed->module, 8);
            EXPECT_EQ(failed->code, 36);
        }
    }
}

TEST_F(SessionTest, ModeFollowsTheModelUnlessGiven) {
    typicalCircuit();
    s.deviceType = 7;
    // An empty mode name leaves the choice to the device type; the second session below gives a
    // name, and it is used unchanged.
    EXPECT_FALSE(session.bringUp({}, "/f/", Checking::StopAtFailure));
    EXPECT_EQ(session.modeName, "折返しテスト");
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "SendCommand 8/65 0"), 0) << "65 is type 8's only";
    Session given(recordingApi());
    EXPECT_FALSE(given.bringUp("50MHz 8ch 2Kbit", "/f/", Checking::StopAtFailure));
    EXPECT_EQ(given.modeName, "50MHz 8ch 2Kbit");
}

// Modules 8..15 of DeviceTypes 6..9 answer the status read with one word.
TEST_F(SessionTest, StatusReadWidthFollowsModelAndModule) {
    // The cases sit on the edges of the rule: types 6 and 9 are inside it, 5 and 10 outside, and
    // module 7 reads two words although its type is 8.
    const struct {
        int32_t type;
        int32_t module;
        const char* read;
    } cases[] = {{6, 8, "ReceiveData 8/48 4"},
                 {9, 15, "ReceiveData 15/48 4"},
                 {5, 8, "ReceiveData 8/48 8"},
                 {10, 8, "ReceiveData 8/48 8"},
                 {8, 7, "ReceiveData 7/48 8"}};
    for (const auto& c : cases) {
        session.deviceType = c.type;
        uint32_t word = 1;
        s.status = 0x54;
        EXPECT_EQ(session.readStatus(c.module, word), VANTIX_OK);
        EXPECT_EQ(s.calls.back(), c.read);
        EXPECT_EQ(word, 0x54u);
    }
    s.results["ReceiveData"] = VANTIX_ERR_READ;
    // Starting from 1 lets the last check tell a word that was cleared on failure from one that
    // was left alone.
    uint32_t word = 1;
    EXPECT_EQ(session.readStatus(8, word), VANTIX_ERR_READ);
    EXPECT_EQ(word, 0u);
}

// A failed readout leaves the slot's last good capture as it was.
TEST_F(SessionTest, FailedReadoutKeepsTheLastGoodCapture) {
    typicalCircuit();
    EXPECT_FALSE(session.bringUp({}, "/f/", Checking::StopAtFailure));
    uint8_t fill = 0x11;
    // samples points at the start of all slots, so the slot's offset is added here. fill is
    // captured by reference, so changing it later changes what the next readout writes.
    s.readout = [&](int32_t slot, uint8_t* samples) {
        std::memset(samples + static_cast<std::size_t>(slot) * VANTIX_CAPTURE_SLOT_BYTES, fill, 64);
    };
    ASSERT_EQ(session.readCapture(0, 0x54), VANTIX_OK);
    EXPECT_EQ(s.calls.back(), "ReadLogiData 0 84");
    EXPECT_EQ(captureBuffer()[0][0][63], 0x11);
    fill = 0x22;
    s.results["ReadLogiData"] = VANTIX_ERR_READ;
    EXPECT_EQ(session.readCapture(0, 0x54), VANTIX_ERR_READ);
    // Byte 63 is the last one the first readout filled. It must still be 0x11 although fill is
    // 0x22 by now.
    EXPECT_EQ(captureBuffer()[0][0][63], 0x11);
}

TEST_F(SessionTest, GeneratorStartSequenceAndAddressRange) {
    for (const bool addressRange : {false, true}) {
        s.calls.clear();
        typicalCircuit(addressRange ? 4 : 3, addressRange ? 4 : 1);
        // The query's answer is copied into the session directly instead of running bringUp, so
        // s.calls holds only what startPattern sends.
        session.properties = s.props;
        std::memcpy(session.table, s.table, sizeof(ModuleTable));
        std::memcpy(session.counts, s.counts, sizeof(ModuleCounts));
        EXPECT_EQ(session.playsAddressRange(4), addressRange);
        // The depth is 256 in both rounds, so it is the address range alone that takes the choice
        // of length away.
        EXPECT_EQ(session.choosesLength(4), !addressRange);
        EXPECT_FALSE(session.startPattern(4, 2, 9, Checking::StopAtFailure));
        std::vector<std::string> expected = {"1/164"};
        expected.insert(expected.end(), 16, "1/165");
        // The 2 and 9 given to startPattern are sent only to a generator that plays an address
        // range, after the sixteen 1/165 and before the second 1/164.
        if (addressRange) expected.insert(expected.end(), {"1/167 2", "1/168 9"});
        expected.insert(expected.end(), {"1/164", "1/144"});
        EXPECT_EQ(sends(), expected);
    }
    s.calls.clear();
    s.results["SendCommand 1/165"] = VANTIX_ERR_WRITE;
    const auto failed = session.startPattern(4, 0, 0, Checking::StopAtFailure);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, 165);
    // 1/164 went through and the first 1/165 failed, so the other fifteen are not tried.
    EXPECT_EQ(sends().size(), 2u);
    s.calls.clear();
    // Unlike bringUp, startPattern returns the failure even with CarryOn, but it still goes on to
    // 1/144.
    EXPECT_TRUE(session.startPattern(4, 0, 0, Checking::CarryOn));
    EXPECT_EQ(sends().back(), "1/144");
}

TEST_F(SessionTest, PatternLengthIsChosenOnlyBy256WordGenerators) {
    // At depth 256 the code is the base-2 logarithm of the length: 64 is 2 to the 6th, so 6. At
    // the other depths it is 5 whatever length is asked for.
    for (const auto& [depth, words, code] : {std::tuple{256, 32, 5},
                                             {256, 64, 6},
                                             {256, 128, 7},
                                             {256, 256, 8},
                                             {1024, 64, 5},
                                             {32768, 256, 5}}) {
        typicalCircuit(3, 1, depth);
        std::memcpy(session.table, s.table, sizeof(ModuleTable));
        session.setPatternLength(4, words);
        EXPECT_EQ(s.calls.back(), "SendCommand 1/160 " + std::to_string(code)) << depth << " " << words;
        EXPECT_EQ(session.choosesLength(4), depth == 256);
    }
}

// A setting whose command failed may or may not have been taken: it is sent again before a run
// that depends on it, and one the module holds (from the start-up or a later command) is not.
TEST_F(SessionTest, SettingsAreSentAgainOnlyWhereTheModuleMayNotHoldThem) {
    typicalCircuit();
    s.results["SendCommand 8/33 128"] = VANTIX_ERR_WRITE;  // the start-up's interval
    ASSERT_FALSE(session.bringUp({}, "/f/", Checking::CarryOn));
    s.results.clear();
    s.calls.clear();
    EXPECT_FALSE(session.holdsSampleInterval(0, 128));
    // The first confirmation sends 8/33 128 and so makes it held; the second finds it held and
    // sends nothing. That is why the list below has it once.
    EXPECT_EQ(session.confirmSampleInterval(0, 128), VANTIX_OK);
    EXPECT_EQ(session.confirmSampleInterval(0, 128), VANTIX_OK);
    EXPECT_EQ(session.confirmGeneratorSettings(4, 113, false, 256), std::nullopt);
    EXPECT_EQ(sends(), std::vector<std::string>{"8/33 128"}) << "the generator holds its start-up settings";

    // Each setting failing when it is chosen and again when the run confirms it.
    const struct {
        // Written as sends() returns it. The value of 163 runs against its argument: setRepeat(4,
        // true) sends 0, and false sends the start-up's 1.
        const char* failing;
        std::function<int32_t()> choose;
        int32_t code;
    } cases[] = {
        {"8/33 97", [&] { return session.setSampleInterval(0, 97); }, 33},
        {"1/161 97", [&] { return session.setOutputInterval(4, 97); }, 161},
        {"1/163 0", [&] { return session.setRepeat(4, true); }, 163},
        {"1/160 6", [&] { return session.setPatternLength(4, 64); }, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // Only the setting under test differs from the start-up's 113, no repeat and 256 words.
        // The others are held and send nothing, so the failing command is the only one expected.
        const int32_t interval = c.code == 161 ? 97 : 113;
        auto confirm = [&] {
            if (c.code == 33) {
                const int32_t result = session.confirmSampleInterval(0, 97);
                // confirmSampleInterval returns a bare result, so it is wrapped in an Outcome to
                // be checked like the generator's.
                return result == VANTIX_OK ? std::optional<Outcome>() : Outcome{Step::SetUp, result, 8, 33};
            }
            return session.confirmGeneratorSettings(4, interval, c.code == 163, c.code == 160 ? 64 : 256);
        };
        s.results["SendCommand " + std::string(c.failing)] = VANTIX_ERR_WRITE;
        EXPECT_EQ(c.choose(), VANTIX_ERR_WRITE);
        // Drops the command that choose() sent, so the count below covers the confirmation alone.
        s.calls.clear();
        const auto failed = confirm();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->code, c.code);
        EXPECT_EQ(failed->result, VANTIX_ERR_WRITE);
        EXPECT_EQ(sends(), std::vector<std::string>{c.failing});
        s.results.clear();
        s.calls.clear();
        EXPECT_FALSE(confirm());
        EXPECT_FALSE(confirm());
        EXPECT_EQ(sends(), std::vector<std::string>{c.failing}) << "sent once more, then held";
        // Back to the start-up's settings for the next case.
        session.setSampleInterval(0, 128);
        session.setOutputInterval(4, 113);
        session.setRepeat(4, false);
        session.setPatternLength(4, 256);
    }

    // A generator that does not choose its length is not sent 160 by a run.
    typicalCircuit(3, 1, 1024);
    std::memcpy(session.table, s.table, sizeof(ModuleTable));
    session.setPatternLength(4, 64);
    s.calls.clear();
    // The length set was 64 and the run asks for 256. A generator that chooses its length would be
    // sent 160 for this difference.
    EXPECT_FALSE(session.confirmGeneratorSettings(4, 113, false, 256));
    EXPECT_TRUE(sends().empty());
}

// Every shipped circuit has an analyzer and a generator; a query that found fewer lost a property read.
TEST_F(SessionTest, QueryWithoutAnalyzerOrGeneratorIsIncomplete) {
    for (const auto& [analyzers, generators, incomplete] :
         {std::tuple{1, 1, false}, {2, 1, false}, {0, 1, true}, {1, 0, true}, {9, -3, true}}) {
        // Counts are tested for being above zero, not for being nonzero: the last case has -3
        // generators and is incomplete despite its 9 analyzers.
        session.counts[0] = analyzers;
        session.counts[1] = generators;
        EXPECT_EQ(session.answerIncomplete(), incomplete) << analyzers << " " << generators;
        EXPECT_EQ(session.hasAnalyzer(0), analyzers > 0);
        // Slot 4 belongs to the generator, so no analyzer count makes it an analyzer slot.
        EXPECT_FALSE(session.hasAnalyzer(4));
        EXPECT_EQ(session.hasGenerator(4), generators > 0);
    }
}

}  // namespace
}  // namespace vantix::session::test
