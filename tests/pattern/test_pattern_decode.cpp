// SPDX-License-Identifier: MIT
// Protocol sources decoded back by libsigrokdecode's decoders through the project's decoding
// module: what a receiver reads from the played pattern is what was asked for.
#include <cstdio>

#include "decode/DecodeRun.h"
#include "tests/pattern/PatternTest.h"

namespace vantix::pattern {
namespace {

using test::built;
using test::request;

// The pattern's rows as packed samples, four bytes a sample, bit c = CH(c+1).
std::vector<uint8_t> packed(const Pattern& p) {
    // Starts with all bits zero, so a channel whose row is empty or shorter than the pattern reads
    // as low for the rest.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(p.words) * 4, 0);
    // Channel index 9 (CH10) goes to byte 1, bit 1. Four bytes a sample leave room for 32
    // channels, which kMaxChannels must not exceed.
    for (int c = 0; c < kMaxChannels; ++c) {
        for (std::size_t i = 0; i < p.rows[c].size(); ++i)
            if (p.rows[c][i]) bytes[i * 4 + c / 8] |= static_cast<uint8_t>(1u << (c % 8));
    }
    return bytes;
}

std::vector<std::string> decoded(const Pattern& p, const decode::DecoderSetup& setup,
                                 const std::string& cls) {
    // Nothing to decode: the caller then compares its expected texts with an empty list.
    if (p.words == 0) return {};
    const auto bytes = packed(p);
    // The decoder needs a sample rate in Hz, so the interval is turned round: 100 ns gives
    // 10,000,000 and 25 ns gives 40,000,000. The integer division is exact for intervals that
    // divide 10^9.
    const decode::Result r =
        decode::decodeAll({{setup}}, {bytes.data(),
                                      static_cast<uint64_t>(p.words),
                                      {4, static_cast<uint64_t>(1'000'000'000 / p.intervalNs)}});
    EXPECT_EQ(r.error, "");
    std::vector<std::string> out;
    for (const auto& a : r.annotations) {
        const auto& info = *r.decoders[a.decoder].info;
        // The name may be that of an annotation class or of a row grouping several classes. A
        // class wins if both exist; otherwise every annotation in the row is taken, in the order
        // the decoder returned them.
        const bool isClass = info.classIndex(cls) >= 0;
        // An annotation carries several texts for the same thing, and only the first is compared.
        if ((isClass ? info.classes[a.cls].id : info.rows[a.row].id) == cls) out.push_back(a.texts.at(0));
    }
    return out;
}

std::vector<std::string> hexTexts(const std::vector<int>& values, int digits = 2) {
    std::vector<std::string> out;
    for (const int v : values) {
        char text[16];
        // Pads with zeros to the given width, to match the decoder's output: 10 becomes "0A" with
        // two digits and "00A" with three.
        std::snprintf(text, sizeof text, "%0*X", digits, v);
        out.push_back(text);
    }
    return out;
}

TEST(PatternDecode, UartAtSeveralRatesIntervalsParitiesAndStopBits) {
    // The decoder settings are written out by hand next to each signal text, so a misread parity,
    // stop bit or bit order shows as a decoding error instead of being passed on to the decoder.
    // Only the rate and the data come from the parsed source.
    const struct {
        const char* signal;
        int64_t interval;
        int dataBits;
        const char* parity;
        double stop;
        bool msb, inverted;
    } cases[] = {
        {"CH1=uart:115200:Hi!", 100, 8, "none", 1, false, false},
        {"CH1=uart:115200:8E1:Hi!", 500, 8, "even", 1, false, false},
        {"CH1=uart:9600:7O2:Hi!", 500, 7, "odd", 1, false, false},
        {"CH1=uart:921600:8M1.5:Hi!", 10, 8, "one", 1.5, false, false},
        {"CH1=uart:1M:6S1:hex:0A152A", 50, 6, "zero", 1, false, false},
        {"CH1=uart:250000:9N1:msb:hex:1FF0A5100", 25, 9, "none", 1, true, false},
        {"CH1=uart:57600:5N2:inv:idle=4:gap=3:hex:011F15", 250, 5, "none", 1, false, true},
    };
    for (const auto& c : cases) {
        const Source s = test::signal(c.signal);
        // Refers into s, which therefore has to live as long as u is used.
        const auto& u = std::get<Uart>(s.kind);
        const Pattern p = built(request({c.signal}, c.interval));
        decode::DecoderSetup setup{"uart",
                                   {{"rx", 0}},
                                   {{"baudrate", u.baud},
                                    {"data_bits", int64_t{c.dataBits}},
                                    {"parity", std::string(c.parity)},
                                    {"stop_bits", c.stop},
                                    {"bit_order", std::string(c.msb ? "msb-first" : "lsb-first")},
                                    {"invert_rx", std::string(c.inverted ? "yes" : "no")}}};
        std::vector<int> values(u.data.begin(), u.data.end());
        // Nine data bits need three hex digits, as in 1FF; up to eight bits take two.
        EXPECT_EQ(decoded(p, setup, "rx-data"), hexTexts(values, c.dataBits > 8 ? 3 : 2)) << c.signal;
        // Matching data alone could hide a wrong parity bit or a bad frame, so the error and
        // warning annotations have to be empty too.
        EXPECT_TRUE(decoded(p, setup, "rx-parity-err").empty()) << c.signal;
        EXPECT_TRUE(decoded(p, setup, "rx-warnings").empty()) << c.signal;
    }
}

TEST(PatternDecode, SpiInAllFourModesBothBitOrdersAndWordSizes) {
    for (int mode = 0; mode < 4; ++mode) {
        // One variant with the defaults, one with the bits reversed, and one with 16-bit words and
        // an active-high select.
        for (const char* variant : {"A55A01", "A55A01:lsb", "A55A:bits=16:cs=high"}) {
            const std::string signal =
                "CH2..CH4=spi:1MHz:" + std::string(variant) + ":mode=" + std::to_string(mode);
            const Source s = test::signal(signal);
            const auto& spi = std::get<Spi>(s.kind);
            // The constant on CH1 moves the bus off the first channel, so the decoder has to be
            // given the indices 1, 2 and 3 for CH2 to CH4.
            const Pattern p = built(request({"CH1=const:1", signal}, 100));
            decode::DecoderSetup setup{
                "spi",
                {{"clk", 1}, {"mosi", 2}, {"cs", 3}},
                {{"cpol", int64_t{mode >> 1}},
                 {"cpha", int64_t{mode & 1}},
                 {"bitorder", std::string(spi.msbFirst ? "msb-first" : "lsb-first")},
                 {"wordsize", int64_t{spi.wordBits}},
                 {"cs_polarity", std::string(spi.csActiveHigh ? "active-high" : "active-low")}}};
            std::vector<int> values(spi.words.begin(), spi.words.end());
            // A hex digit covers four bits, so 8-bit words give two digits and the 16-bit word
            // A55A gives four.
            EXPECT_EQ(decoded(p, setup, "mosi-data"), hexTexts(values, spi.wordBits / 4)) << signal;
        }
    }
}

TEST(PatternDecode, I2cWriteRepeatedStartAndReadRequest) {
    // At 100 kHz a clock period is 400 samples long at 25 ns and 40 samples at 250 ns; both must
    // decode to the same texts.
    for (const int64_t interval : {25, 250}) {
        const Pattern p = built(request({"CH4..CH5=i2c:100kHz:50:W:0102:50:R:2"}, interval));
        // Channel numbers count from 0 here, so CH4 and CH5 are 3 and 4. The two bytes read are FF
        // because nothing pulls the released data line low. The first is acknowledged by the
        // pattern itself and the last is not, which ends the read before the stop.
        const decode::DecoderSetup setup{"i2c", {{"scl", 3}, {"sda", 4}}, {}};
        // The acknowledge slots are left released: with no device on the bus they read as NACK.
        EXPECT_EQ(
            decoded(p, setup, "addr-data"),
            (std::vector<std::string>{"Start", "Write", "Address write: 50", "NACK", "Data write: 01", "NACK",
                                      "Data write: 02", "NACK", "Start repeat", "Read", "Address read: 50",
                                      "NACK", "Data read: FF", "ACK", "Data read: FF", "NACK", "Stop"}))
            << interval;
    }
}

}  // namespace
}  // namespace vantix::pattern
