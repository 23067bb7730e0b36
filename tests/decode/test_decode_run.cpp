// SPDX-License-Identifier: MIT
// Decoding runs over synthetic captures: the bytes sent come back, whatever the sample width, the
// channel or the way the samples are fed; every error is one line; the samples stay untouched.
#include <gtest/gtest.h>

#include <atomic>
#include <tuple>

#include "decode/DecodeRun.h"
#include "tests/decode/TestDecoders.h"
#include "tests/decode/Waveforms.h"

namespace vantix::decode {
namespace {

using test::Waveform;

// One sample lasts a microsecond at this rate, so a bit of 10 samples is 100 kBd, the rate uartRx
// asks the decoder for. Change one of the three and the others must follow.
constexpr uint64_t kRate = 1'000'000;

// The waveform's buffer is handed over by address: keep the waveform alive, and draw nothing more
// on it, until decoding is done. A rate of 0 stands for a capture that gives none.
Samples samplesOf(const Waveform& w, uint64_t rate = kRate) {
    return {w.bytes().data(), w.samples(), {w.unitSize(), rate}};
}

// The longest texts of one decoder's annotations of one class (else one row), in output order.
std::vector<std::string> texts(const Result& r, const std::string& decoder, const std::string& classOrRow) {
    std::vector<std::string> out;
    for (const auto& a : r.annotations) {
        const DecoderInfo& info = *r.decoders[a.decoder].info;
        // A class wins when the name is both: uart has a class and a row called rx-data. A name
        // such as i2c's addr-data is no class and falls through to the row.
        const bool isClass = info.classIndex(classOrRow) >= 0;
        // The decoder's id is compared first, so the class and row indices are looked up just in
        // the decoder asked for.
        if (info.id == decoder && (isClass ? info.classes[a.cls].id : info.rows[a.row].id) == classOrRow) {
            // The first text is the longest. at() throws on an annotation without texts, which
            // fails the test instead of reading past the end.
            out.push_back(a.texts.at(0));
        }
    }
    return out;
}

// Five characters of 10 bits at 10 samples make 500 samples, 700 with the idle line on both sides;
// the first start bit falls at sample 100. The idle mask raises this one channel and leaves the
// others low throughout.
Waveform uartHello(int unitSize, int bit) {
    Waveform w(unitSize, uint64_t{1} << bit);
    w.hold(100);
    w.uart(bit, "Hello", 10);  // 100 kBd at 1 MHz
    w.hold(100);
    return w;
}

// The int64_t is spelled out because an option's value carries its type: a whole number here, a
// string for options such as parity.
DecoderSetup uartRx(int bit) {
    return {"uart", {{"rx", bit}}, {{"baudrate", int64_t{100000}}}};
}

TEST(DecodeRun, UartBytesComeBackOnAnyChannelOfAnySampleWidth) {
    // The channels sit at the edges of the sample: bit 9 is bit 1 of the second byte, bit 31 the
    // top bit of the fourth. A wrong byte order or a width taken as one byte would lose the text.
    const struct { int unitSize, bit; } cases[] = {{1, 0}, {1, 7}, {2, 9}, {4, 0}, {4, 31}};
    for (const auto& c : cases) {
        const Waveform w = uartHello(c.unitSize, c.bit);
        const Result r = decodeAll({{uartRx(c.bit)}}, samplesOf(w));
        EXPECT_EQ(r.error, "") << c.unitSize << " " << c.bit;
        EXPECT_EQ(texts(r, "uart", "rx-data"), (std::vector<std::string>{"48", "65", "6C", "6C", "6F"}))
            << c.unitSize << " " << c.bit;
    }
}

TEST(DecodeRun, AnnotationsCarrySampleRangesRowsAndTextsLongestFirst) {
    const Waveform w = uartHello(1, 0);
    DecoderSetup setup = uartRx(0);
    // Without this the decoder writes hex, as the test above expects: 48 for 'H'.
    setup.options["format"] = std::string("ascii");
    const Result r = decodeAll({{setup}}, samplesOf(w));
    ASSERT_EQ(r.error, "");
    const auto data = texts(r, "uart", "rx-data");
    EXPECT_EQ(data, (std::vector<std::string>{"H", "e", "l", "l", "o"}));
    // One decoder runs, so comparing the class is enough, and output order makes the first match
    // the 'H'.
    const auto first = std::find_if(r.annotations.begin(), r.annotations.end(), [&](const Annotation& a) {
        return r.decoders[a.decoder].info->classes[a.cls].id == "rx-data";
    });
    ASSERT_NE(first, r.annotations.end());
    // The data bits of 'H' span samples 110..190 (start bit at 100, 10 samples a bit), cut mid-bit.
    EXPECT_NEAR(static_cast<double>(first->startSample), 115, 6);
    // A tolerance of 6 accepts 189 to 201, so an end on the bit border at 190 passes as well as
    // one in mid-bit at 195.
    EXPECT_NEAR(static_cast<double>(first->endSample), 195, 6);
    EXPECT_EQ(r.decoders.at(0).info->id, "uart");
}

TEST(DecodeRun, SpiAndI2cBytesComeBack) {
    Waveform spi(1, 1u << 2);  // CS high, CLK and MOSI low
    spi.hold(20);
    spi.spi(0, 1, 2, {0xDE, 0xAD, 0xBE, 0xEF}, 5);
    // No options are given, so the waveform has to match the decoder's defaults: mode 0, most
    // significant bit first, chip select active low. MISO is optional and stays unassigned.
    const Result s = decodeAll({{{"spi", {{"clk", 0}, {"mosi", 1}, {"cs", 2}}, {}}}}, samplesOf(spi));
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(texts(s, "spi", "mosi-data"), (std::vector<std::string>{"DE", "AD", "BE", "EF"}));

    Waveform i2c(1, 0b11000);  // SCL on CH4, SDA on CH5, both idle high
    i2c.hold(20);
    // The address goes out as 0xA0, that is 0x50 shifted left with the write bit 0; the decoder
    // reports it shifted back as 50.
    i2c.i2cWrite(3, 4, 0x50, {0x01, 0x02}, 5);
    const Result i = decodeAll({{{"i2c", {{"scl", 3}, {"sda", 4}}, {}}}}, samplesOf(i2c));
    EXPECT_EQ(i.error, "");
    // A row gathers several classes, so start, address, acknowledge and stop come back interleaved
    // in the order they were sent.
    EXPECT_EQ(texts(i, "i2c", "addr-data"),
              (std::vector<std::string>{"Start", "Write", "Address write: 50", "ACK", "Data write: 01", "ACK",
                                        "Data write: 02", "ACK", "Stop"}));
}

TEST(DecodeRun, StackedDecodersAndParallelStacksShareOnePass) {
    // MIDI on a UART at 100 kBd: note on, channel 1, middle C, velocity 127.
    Waveform w(1, 0b11);
    w.hold(50);
    // The bytes are 0x90, 0x3C (60) and 0x7F (127). Channel 1 keeps its idle high level meanwhile,
    // so the second UART sees nothing until "Hi".
    w.uart(0, "\x90\x3C\x7F", 10);
    w.hold(50);
    w.uart(1, "Hi", 10);
    w.hold(50);
    const Result r = decodeAll({{uartRx(0), {"midi", {}, {}}}, {uartRx(1)}}, samplesOf(w));
    ASSERT_EQ(r.error, "");
    // Decoders are numbered straight through the stacks: 0 is the first uart, 1 the midi on it, 2
    // the uart of the second stack.
    ASSERT_EQ(r.decoders.size(), 3u);
    EXPECT_EQ(r.decoders[1].info->id, "midi");
    EXPECT_EQ(r.decoders[1].stack, 0);
    EXPECT_EQ(r.decoders[1].level, 1);
    EXPECT_EQ(r.decoders[2].stack, 1);
    EXPECT_EQ(texts(r, "midi", "text-verbose"),
              std::vector<std::string>{"Channel 1: note on (note = 60 'C4', velocity = 127)"});
    // texts() selects by decoder id and would mix both uarts, so this picks the second one by its
    // index.
    std::vector<std::string> second;
    for (const auto& a : r.annotations) {
        if (a.decoder == 2 && r.decoders[2].info->classes[a.cls].id == "rx-data")
            second.push_back(a.texts.at(0));
    }
    EXPECT_EQ(second, (std::vector<std::string>{"48", "69"}));
}

// Handed over as they are output, the annotations are the ones queued otherwise, in the same order.
TEST(DecodeRun, AnnotationsHandedOverAsOutputAreTheQueuedOnes) {
    Waveform w(1, 0b11);
    w.hold(50);
    w.uart(0, "\x90\x3C\x7F", 10);
    w.uart(1, "Hi", 10);
    w.hold(50);
    const std::vector<Stack> stacks = {{uartRx(0), {"midi", {}, {}}}, {uartRx(1)}};
    const Result queued = decodeAll(stacks, samplesOf(w));
    ASSERT_EQ(queued.error, "");
    std::string error;
    auto run = Run::start(stacks, {1, kRate}, &error);
    ASSERT_TRUE(run) << error;
    std::vector<Annotation> handed;
    run->onAnnotation = [&](const AnnotationView& v) {
        Annotation a{v.startSample, v.endSample, v.decoder, v.row, v.cls, {}};
        for (const char* const* t = v.texts; t && *t; ++t) a.texts.emplace_back(*t);
        handed.push_back(std::move(a));
    };
    ASSERT_TRUE(run->feed(w.bytes().data(), w.samples()));
    EXPECT_TRUE(run->takeAnnotations().empty());
    ASSERT_EQ(handed.size(), queued.annotations.size());
    for (size_t i = 0; i < handed.size(); ++i) {
        const Annotation& q = queued.annotations[i];
        EXPECT_EQ(std::tie(handed[i].startSample, handed[i].endSample, handed[i].decoder, handed[i].row,
                           handed[i].cls, handed[i].texts),
                  std::tie(q.startSample, q.endSample, q.decoder, q.row, q.cls, q.texts))
            << i;
    }
}

// A capture arrives in pieces of any size: the decoders keep their state across them.
TEST(DecodeRun, FeedingInOddPiecesGivesTheSameAnnotationsAndLeavesTheSamplesAlone) {
    const Waveform w = uartHello(2, 5);
    // A copy, taken before any run, since comparing the buffer with itself would prove nothing.
    const std::vector<uint8_t> before = w.bytes();
    const Result whole = decodeAll({{uartRx(5)}}, samplesOf(w));
    ASSERT_EQ(whole.error, "");

    std::string error;
    auto run = Run::start({{uartRx(5)}}, {2, kRate}, &error);
    ASSERT_TRUE(run) << error;
    // Neither 37 nor the 101 samples of a feed is a multiple of the 10-sample bit, so pieces end
    // inside bits and bytes, where lost state would show.
    run->chunkSamples = 37;
    std::vector<uint64_t> progress;
    run->onProgress = [&](uint64_t fed) { progress.push_back(fed); };
    std::vector<Annotation> pieces;
    for (uint64_t at = 0; at < w.samples(); at += 101) {
        // The position counts samples and the pointer bytes, hence the factor 2 for the sample
        // width. Of 700 samples the seventh feed takes the remaining 94.
        ASSERT_TRUE(run->feed(w.bytes().data() + at * 2, std::min<uint64_t>(101, w.samples() - at)));
        // Taking after each feed must hand out what is new since the last one; repeated or dropped
        // annotations would break the count below.
        for (auto& a : run->takeAnnotations()) pieces.push_back(std::move(a));
    }
    EXPECT_EQ(run->samplesFed(), w.samples());
    // This has to stop the test on a mismatch, as the loop indexes both lists with one counter.
    ASSERT_EQ(pieces.size(), whole.annotations.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].startSample, whole.annotations[i].startSample);
        EXPECT_EQ(pieces[i].endSample, whole.annotations[i].endSample);
        EXPECT_EQ(pieces[i].texts, whole.annotations[i].texts);
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), w.samples());
    EXPECT_EQ(w.bytes(), before);
}

TEST(DecodeRun, CancelStopsBetweenPieces) {
    const Waveform w = uartHello(1, 0);
    // Set before the run starts, so not even the first piece may be decoded.
    std::atomic<bool> cancel{true};
    const Result before = decodeAll({{uartRx(0)}}, samplesOf(w), {}, &cancel);
    EXPECT_EQ(before.error, "cancelled");
    EXPECT_TRUE(before.annotations.empty());

    std::string error;
    auto run = Run::start({{uartRx(0)}}, {1, kRate}, &error);
    ASSERT_TRUE(run);
    run->chunkSamples = 64;
    // The callback cancels from within feed, after the first piece of 64 samples. The other 636
    // must stay unfed, which makes the count exact and free of thread timing.
    run->onProgress = [&](uint64_t) { run->cancel(); };
    EXPECT_FALSE(run->feed(w.bytes().data(), w.samples()));
    EXPECT_EQ(run->error(), "cancelled");
    EXPECT_EQ(run->samplesFed(), 64u);
    EXPECT_FALSE(run->feed(w.bytes().data(), w.samples()));  // stays ended
    EXPECT_EQ(run->samplesFed(), 64u);
}

TEST(DecodeRun, EachWrongSetupIsRefusedWithOneLine) {
    const struct {
        std::vector<Stack> stacks;
        SampleFormat format;
        std::string error;
    } cases[] = {
        {{{{"nosuch", {}, {}}}}, {1, kRate}, "unknown decoder 'nosuch'"},
        {{{{"i2c", {{"scl", 0}}, {}}}}, {1, kRate}, "i2c: channel sda (SDA) is not assigned"},
        {{{{"uart", {}, {}}}}, {1, kRate}, "uart: no channel is assigned"},
        {{{{"uart", {{"clk", 0}}, {}}}}, {1, kRate}, "uart: no channel 'clk' (channels: rx, tx)"},
        {{{{"uart", {{"rx", 8}}, {}}}},
         {1, kRate},
         "uart: channel rx on CH9 is beyond the 8 channels of the samples"},
        {{{{"uart", {{"rx", 0}}, {{"parity", std::string("maybe")}}}}},
         {1, kRate},
         "uart: option parity is one of none, odd, even, zero, one, ignore, not 'maybe'"},
        {{{{"uart", {{"rx", 0}}, {{"baudrate", std::string("fast")}}}}},
         {1, kRate},
         "uart: option baudrate takes a whole number, not 'fast'"},
        {{{{"uart", {{"rx", 0}}, {{"speed", int64_t{1}}}}}}, {1, kRate}, "uart: no option 'speed'"},
        // The decoders divide by their rates: a rate the decoder declares positive must be given so,
        // one whose default is 0 (none) may be 0 but not less.
        {{{{"uart", {{"rx", 0}}, {{"baudrate", int64_t{-1}}}}}},
         {1, kRate},
         "uart: option baudrate takes a rate above 0, not '-1'"},
        {{{{"uart", {{"rx", 0}}, {{"baudrate", int64_t{0}}}}}},
         {1, kRate},
         "uart: option baudrate takes a rate above 0, not '0'"},
        {{{{"can", {{"can_rx", 0}}, {{"fast_bitrate", int64_t{0}}}}}},
         {1, kRate},
         "can: option fast_bitrate takes a rate above 0, not '0'"},
        {{{{"ir_nec", {{"ir", 0}}, {{"cd_freq", int64_t{-38000}}}}}},
         {1, kRate},
         "ir_nec: option cd_freq takes a rate of 0 or more, not '-38000'"},
        {{{{"uart", {{"rx", 2}, {"tx", 2}}, {}}}}, {1, kRate}, "uart: channels rx and tx are both on CH3"},
        {{{{"eeprom24xx", {}, {}}}},
         {1, kRate},
         "eeprom24xx reads no samples: stack it on a decoder that gives i2c"},
        {{{uartRx(0), {"eeprom24xx", {}, {}}}},
         {1, kRate},
         "eeprom24xx cannot be stacked on uart: it reads i2c, which uart does not give"},
        {{{uartRx(0)}}, {3, kRate}, "samples of 3 bytes: 1, 2, 4 or 8 bytes a sample only"},
        {{}, {1, kRate}, "no decoder given"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(Run::start(c.stacks, c.format, &error), nullptr) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(DecodeRun, RatesAtTheirBoundsStart) {
    // These sit next to the refused values: 1 is the lowest whole baud rate where 0 is an error,
    // while cd_freq accepts 0 and refuses negatives.
    const Stack setups[] = {
        {{"uart", {{"rx", 0}}, {{"baudrate", int64_t{1}}}}},
        {{"ir_nec", {{"ir", 0}}, {{"cd_freq", int64_t{0}}}}},
        {{"ir_nec", {{"ir", 0}}, {{"cd_freq", int64_t{38000}}}}},
    };
    for (const auto& stack : setups) {
        std::string error;
        EXPECT_NE(Run::start({stack}, {1, kRate}, &error), nullptr) << error;
    }
}

// Every way a decoder stops: its name and one line, the annotations before it kept. A stacked
// decoder's exception leaves the decoder below running, so only the library's log tells of it.
TEST(DecodeRun, ADecoderThatRaisesEndsTheRunWithItsMessageAndKeepsWhatCameBefore) {
    // Channel 2 flips every 10 samples, giving nine level changes, well over the three after which
    // the first case's decoder gives up.
    Waveform w(1, 0);
    for (int i = 0; i < 10; ++i) {
        w.set(2, i % 2 == 0);
        w.hold(10);
    }
    const Waveform hello = uartHello(1, 0);
    const DecoderSetup stacked{"vantix_fail_stacked", {}, {{"after", int64_t{2}}}};
    struct Case {
        std::vector<Stack> stacks;
        Samples samples;
        std::string error;
        std::size_t annotations;  // of the failing decoder's stack, before the failure
    };
    // Both waveforms must outlive this table, which holds their sample addresses. In the case with
    // two stacks, channel 7 of the UART waveform stays low, so the decoder there sees no edge and
    // does not fail first.
    const Case cases[] = {
        {{{{"vantix_fail", {{"data", 2}}, {{"edges", int64_t{3}}}}}},
         samplesOf(w),
         "vantix_fail: decoding failed: ValueError: gave up after 3 edges",
         3},
        {{{uartRx(0), stacked}},
         samplesOf(hello),
         "uart,vantix_fail_stacked: decoding failed: KeyError: 'packet 3'",
         2},
        // The failing stack is named when another runs beside it.
        {{{{"vantix_fail", {{"data", 7}}, {}}}, {uartRx(0), stacked}},
         samplesOf(hello),
         "uart,vantix_fail_stacked: decoding failed: KeyError: 'packet 3'",
         2},
        // Without a rate, a decoder that times the signal by it says so.
        {{{uartRx(0)}},
         samplesOf(hello, 0),
         "uart: needs the sample rate, which the capture does not give",
         0},
    };
    for (const auto& c : cases) {
        const Result r = decodeAll(c.stacks, c.samples);
        EXPECT_EQ(r.error, c.error);
        // Counts the annotations of the decoders that raise, by their common id prefix; those of
        // the uart below them are left out, as it goes on producing its own.
        std::size_t upper = 0;
        for (const auto& a : r.annotations)
            upper += r.decoders[a.decoder].info->id.starts_with("vantix_fail");
        // When none are expected the whole list must be empty. The case without a rate has no
        // vantix_fail decoder, so the prefix count would be 0 whatever the uart put out.
        EXPECT_EQ(c.annotations == 0 ? r.annotations.size() : upper, c.annotations) << c.error;
    }

    // The process goes on decoding.
    EXPECT_EQ(decodeAll({{uartRx(0)}}, samplesOf(hello)).error, "");
}

}  // namespace
}  // namespace vantix::decode
