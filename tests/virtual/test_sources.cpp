// SPDX-License-Identifier: MIT
// Serial signals on the analyzer inputs: the options that describe them, their waveforms decoded
// bit by bit here and by sigrok-cli's decoders, and a capture of one through the kit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/protocol/Commands.h"
#include "common/protocol/Status.h"
#include "tests/virtual/KitHost.h"
#include "tests/virtual/LiteralReadout.h"

namespace vantix::virt {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The one signal an option list describes.
SignalSpec signalOf(const std::string& option) {
    std::string error;
    auto options = parseOptions(option, &error);
    EXPECT_TRUE(options) << error;
    EXPECT_EQ(options ? options->device.serialSignals.size() : 0u, 1u);
    return options && !options->device.serialSignals.empty() ? options->device.serialSignals[0]
                                                             : SignalSpec{};
}

// The inputs every step from time from on, count samples.
std::vector<uint32_t> sample(const InputSource& source, Nanos step, std::size_t count,
                             Nanos from = Nanos{0}) {
    std::vector<uint32_t> words(count);
    for (std::size_t i = 0; i < count; ++i) words[i] = source(from + step * static_cast<int64_t>(i));
    return words;
}

bool bit(uint32_t word, int channel) {
    return (word >> channel) & 1;
}

// 8N1 frames after the line has idled for a frame (so decoding may start mid-character); a
// frame with its stop bit low ends the text with '!'.
std::string decodeUart(const std::vector<uint32_t>& w, int ch, double samplesPerBit) {
    std::size_t i = 0;
    for (double high = 0; i < w.size() && high < 10 * samplesPerBit; ++i) high = bit(w[i], ch) ? high + 1 : 0;
    std::string text;
    while (i < w.size()) {
        if (bit(w[i], ch)) {
            ++i;
            continue;
        }
        auto at = [&](int k) { return static_cast<std::size_t>(i + (k + 0.5) * samplesPerBit); };
        if (at(9) >= w.size()) break;
        uint8_t byte = 0;
        for (int k = 0; k < 8; ++k) byte |= static_cast<uint8_t>(bit(w[at(k + 1)], ch) << k);
        if (bit(w[at(0)], ch) || !bit(w[at(9)], ch)) return text + '!';
        text.push_back(static_cast<char>(byte));
        i = at(9);
    }
    return text;
}

// Mode 0 transactions: MOSI taken MSB first on rising clock edges while chip select is low.
// A transaction that does not end on a byte boundary, or starts with the clock high, is empty.
std::vector<Bytes> decodeSpi(const std::vector<uint32_t>& w, int clk, int mosi, int cs) {
    std::vector<Bytes> transactions;
    Bytes current;
    int bits = 0;
    bool valid = false;
    for (std::size_t i = 1; i < w.size(); ++i) {
        const uint32_t was = w[i - 1], now = w[i];
        if (bit(was, cs) && !bit(now, cs)) {
            current.clear();
            bits = 0;
            valid = !bit(now, clk);
        } else if (!bit(now, cs) && !bit(was, clk) && bit(now, clk)) {
            if (bits++ % 8 == 0) current.push_back(0);
            current.back() = static_cast<uint8_t>(current.back() << 1 | bit(now, mosi));
        } else if (!bit(was, cs) && bit(now, cs)) {
            transactions.push_back(valid && bits % 8 == 0 ? current : Bytes{});
        }
    }
    return transactions;
}

// I2C transactions from start to stop as 9-bit groups: the byte, and the ninth bit (0 = ACK);
// the clock pulse that carries the stop is no bit.
struct I2cByte {
    uint8_t value;
    bool nack;
    bool operator==(const I2cByte&) const = default;
};
std::vector<std::vector<I2cByte>> decodeI2c(const std::vector<uint32_t>& w, int scl, int sda) {
    std::vector<std::vector<I2cByte>> transactions;
    std::vector<bool> bits;
    for (std::size_t i = 1; i < w.size(); ++i) {
        const uint32_t was = w[i - 1], now = w[i];
        const bool sclHighThrough = bit(was, scl) && bit(now, scl);
        if (sclHighThrough && bit(was, sda) && !bit(now, sda)) {
            bits.clear();  // start
        } else if (!bit(was, scl) && bit(now, scl)) {
            bits.push_back(bit(now, sda));
        } else if (sclHighThrough && !bit(was, sda) && bit(now, sda)) {
            std::vector<I2cByte> bytes;  // stop
            for (std::size_t b = 0; b + 9 <= bits.size(); b += 9) {
                uint8_t value = 0;
                for (std::size_t k = 0; k < 8; ++k) value = static_cast<uint8_t>(value << 1 | bits[b + k]);
                bytes.push_back({value, bits[b + 8]});
            }
            transactions.push_back(bytes);
        }
    }
    return transactions;
}

TEST(VirtualSources, OptionsDescribeSignals) {
    struct Case {
        const char* option;
        SignalKind kind;
        std::vector<int> channels;
        uint32_t rate;
        uint8_t address;
        Bytes bytes;
    };
    const Case cases[] = {
        {"uart=1:115200:Hello", SignalKind::Uart, {0}, 115200, 0, bytesOf("Hello")},
        {"uart=32:9600:a\\,b:c=d", SignalKind::Uart, {31}, 9600, 0, bytesOf("a,b:c=d")},
        {"uart=3:300:\\x00\\xfF\\\\\\n\\r\\t",
         SignalKind::Uart,
         {2},
         300,
         0,
         Bytes{0, 0xFF, '\\', '\n', '\r', '\t'}},
        {" spi = 1:2:3:100000000:DEad01 ", SignalKind::Spi, {0, 1, 2}, 100000000, 0, Bytes{0xDE, 0xAD, 0x01}},
        {"i2c=8:7:400000:0x50:00ff", SignalKind::I2c, {7, 6}, 400000, 0x50, Bytes{0x00, 0xFF}},
        {"i2c=1:2:1:127:AA", SignalKind::I2c, {0, 1}, 1, 127, Bytes{0xAA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const SignalSpec s = signalOf(c.option);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.channels, c.channels);
        EXPECT_EQ(s.rate, c.rate);
        EXPECT_EQ(s.address, c.address);
        EXPECT_EQ(s.bytes, c.bytes);
    }
    // Several signals may share the bus as long as they keep to their own channels.
    auto options =
        parseOptions("uart=1:9600:A,type=6,uart=2:9600:B,spi=3:4:5:1000:00,i2c=6:7:1000:1:00", nullptr);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->device.serialSignals.size(), 4u);
    EXPECT_EQ(options->device.productId, 6);
}

TEST(VirtualSources, MalformedSignalsEmptyTheBusWithOneMessage) {
    for (const char* bad :
         {"uart=0:9600:A", "uart=33:9600:A", "uart=1:0:A", "uart=1:100000001:A",
          "uart=1:9600:", "uart=1:9600", "uart=1:fast:A", "uart=1:9600:a\\q", "uart=1:9600:\\x4",
          "uart=1:9600:A\\", "spi=1:2:2:1000:AB", "spi=1:2:3:1000:ABC", "spi=1:2:3:1000:XY", "spi=1:2:3:1000",
          "spi=1:2:3:1000:AB:CD", "i2c=1:2:100000:0x80:00", "i2c=1:2:100000:0x50:", "i2c=1:1:100000:0x50:00",
          "uart=1:9600:A,spi=2:1:3:1000:00"}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_FALSE(configure(bad, &error));
        EXPECT_NE(error.find("malformed"), std::string::npos) << error;
        EXPECT_EQ(instrument(), nullptr);
    }
    setenv("VANTIX_VIRTUAL", "uart=1:9600:a,b", 1);  // the unescaped comma starts an item "b"
    testing::internal::CaptureStderr();
    EXPECT_FALSE(configureFromEnvironment());
    EXPECT_EQ(instrument(), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("'b'"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    unsetenv("VANTIX_VIRTUAL");
}

TEST(VirtualSources, UartFramesAreExactAndRepeat) {
    // 'A' = 0x41 at 1 Mbaud: idle 16 us, start, then 1000 0010 LSB first, stop; 26 us a period.
    const auto a = sample(signalSource(signalOf("uart=1:1000000:A")), 1ns, 52000);
    std::vector<std::size_t> edges;
    for (std::size_t i = 1; i < a.size(); ++i)
        if (a[i] != a[i - 1]) edges.push_back(i);
    EXPECT_EQ(edges, (std::vector<std::size_t>{16000, 17000, 18000, 23000, 24000, 25000, 42000, 43000, 44000,
                                               49000, 50000, 51000}));
    EXPECT_EQ(a[0], 1u);

    // A rate that is no whole number of nanoseconds per bit must not drift over a long text.
    const std::string text = "Hello, world: 0123456789 abcdefghijklmnopqrstuvwxyz\n";
    const SignalSpec spec =
        signalOf("uart=5:115200:Hello\\, world: 0123456789 abcdefghijklmnopqrstuvwxyz\\n");
    const Waveform wave(spec);
    const auto step = 200ns;
    const auto count = static_cast<std::size_t>(3 * wave.period() / step);
    const auto words = sample(signalSource(spec), step, count, 3h + 7us);  // starts mid-message
    // The decoder syncs in the gap after the first, partial message.
    EXPECT_EQ(decodeUart(words, 4, 1e9 / 115200 / 200).substr(0, 2 * text.size()), text + text);
    for (uint32_t w : words) ASSERT_EQ(w & ~0x10u, 0u);
}

TEST(VirtualSources, SpiSendsMode0TransactionsMsbFirst) {
    const SignalSpec spec = signalOf("spi=4:2:7:1000000:A5013CFF00");
    const Waveform wave(spec);
    const auto words = sample(signalSource(spec), 50ns, static_cast<std::size_t>(3 * wave.period() / 50ns));
    EXPECT_EQ(decodeSpi(words, 3, 1, 6), (std::vector<Bytes>(3, Bytes{0xA5, 0x01, 0x3C, 0xFF, 0x00})));
    // Clock idles low, chip select idles high, and the clock runs at the rate given.
    EXPECT_EQ(words[0], 1u << 6);
    std::vector<std::size_t> rises;
    for (std::size_t i = 1; i < words.size() && rises.size() < 2; ++i)
        if (!bit(words[i - 1], 3) && bit(words[i], 3)) rises.push_back(i);
    ASSERT_EQ(rises.size(), 2u);
    EXPECT_EQ(rises[1] - rises[0], 20u);
}

TEST(VirtualSources, I2cWritesToAnAnsweringDevice) {
    const SignalSpec spec = signalOf("i2c=2:1:100000:0x3C:00AF7f");
    const Waveform wave(spec);
    const auto words = sample(signalSource(spec), 100ns, static_cast<std::size_t>(2 * wave.period() / 100ns));
    const std::vector<I2cByte> transaction{{0x78, false}, {0x00, false}, {0xAF, false}, {0x7F, false}};
    EXPECT_EQ(decodeI2c(words, 1, 0), (std::vector<std::vector<I2cByte>>(2, transaction)));
    EXPECT_EQ(words[0], 3u);  // both lines idle high
}

TEST(VirtualSources, SignalsReplaceOnlyTheirChannels) {
    const InputSources sources({signalOf("uart=2:9600:A"), signalOf("i2c=5:6:1000:1:00")});
    EXPECT_EQ(sources.apply(0, 0ns), 0b110010u);  // idle: UART line and both I2C lines high
    EXPECT_EQ(sources.apply(0xFFFFFFFFu, 0ns), 0xFFFFFFFFu);
    EXPECT_EQ(sources.apply(0xFFFFFFFFu, 1700us) & 0b10u, 0u);  // in the start bit
    EXPECT_TRUE(InputSources({}).empty());
    EXPECT_EQ(Waveform(SignalSpec{}).levelAt(5ns), 0u);  // no signal at all drives nothing
}

TEST(VirtualSources, KitCaptureShowsTheUartBesideTheTestSignal) {
    // 1 Mbaud sampled every 100 ns: ten samples a bit, from a trigger in the middle of a message.
    ASSERT_TRUE(configure("type=8,uart=1:1000000:Hi,clock=manual,arm=1ms,stop=1ms"));
    test::KitHost host;
    const ModuleSpec spec{8, 1, 4, 1, 3, 15, true, true};
    ASSERT_EQ(host.load(Circuit{"KV-340_200m8ch32k", {spec}}) & status::kConfDone, status::kConfDone);
    host.send(8, cmd::kSetSampleInterval, {114, 0});
    instrument()->forceAlignment(0x40);
    host.send(8, cmd::kStartCapture);
    const int64_t dataCount = (1 << 15) - 130;
    instrument()->advance(1ms + 100ns * dataCount);
    test::ReadoutInput in;
    in.module = 8;
    in.dataCount = dataCount;
    in.trimFlag = in.deepMemoryFlag = true;
    in.hardwareInfo = instrument()->hardwareInfo();
    in.statusWord = host.readWords(8, cmd::kReadStatus, 8).at(0);
    in.mode = "200MHz 8ch 32Kbit";
    const auto samples = test::literalReadout(host, in);
    ASSERT_EQ(samples.size(), 8u);

    std::vector<uint32_t> words(static_cast<std::size_t>(dataCount));
    for (std::size_t s = 0; s < words.size(); ++s)
        for (int c = 0; c < 8; ++c) words[s] |= uint32_t{samples[c][s] != 0} << c;
    std::string expected;
    while (expected.size() < 2 * 90) expected += "Hi";  // 36 us a repetition, 3.26 ms captured
    EXPECT_EQ(decodeUart(words, 0, 10).substr(0, expected.size()), expected);
    for (std::size_t s = 0; s < words.size(); ++s)
        ASSERT_EQ(words[s] >> 1, (s & 0xFF) >> 1) << "the counter on CH2..CH8, sample " << s;
}

// Samples a source into sigrok's raw binary format: one byte a sample, bit c = channel c.
class VirtualSourcesSigrok : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sigrok-cli";
    }
    void TearDown() override {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    // The annotations sigrok-cli prints for the signal, sampled at rate over two periods.
    std::string decode(const std::string& option, uint32_t rate, const std::string& decoder) {
        const SignalSpec spec = signalOf(option);
        const Nanos step{1'000'000'000 / rate};
        const auto words = sample(signalSource(spec), step, 2 * (Waveform(spec).period() / step));
        path_ = testing::TempDir() + "vantix-source-" + std::to_string(getpid()) + ".bin";
        std::string bytes;
        for (uint32_t w : words) bytes.push_back(static_cast<char>(w & 0xFF));
        std::ofstream(path_, std::ios::binary) << bytes;
        const std::string command = "sigrok-cli -i '" + path_ +
                                    "' -I binary:numchannels=8:samplerate=" + std::to_string(rate) + " " +
                                    decoder + " 2>&1";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    }
    // The annotation texts of "decoder-1: text" lines, joined by the separator.
    static std::string joined(const std::string& out, const std::string& separator = "") {
        std::string texts;
        std::size_t line = 0;
        for (std::size_t next; (next = out.find('\n', line)) != std::string::npos; line = next + 1) {
            const auto colon = out.find(": ", line);
            if (colon >= next) continue;
            texts += (texts.empty() ? "" : separator) + out.substr(colon + 2, next - colon - 2);
        }
        return texts;
    }
    std::string path_;
};

TEST_F(VirtualSourcesSigrok, Uart) {
    const auto out = decode("uart=3:115200:Hi\\, there", 2000000,
                            "-P uart:rx=2:baudrate=115200:format=ascii -A uart=rx-data");
    EXPECT_EQ(joined(out), "Hi, thereHi, there") << out;
}

TEST_F(VirtualSourcesSigrok, Spi) {
    const auto out =
        decode("spi=1:2:3:1000000:DEADBEEF", 10000000, "-P spi:clk=0:mosi=1:cs=2 -A spi=mosi-data");
    EXPECT_EQ(joined(out), "DEADBEEFDEADBEEF") << out;
}

TEST_F(VirtualSourcesSigrok, I2c) {
    const auto out = decode("i2c=7:8:100000:0x50:0102", 2000000,
                            "-P i2c:scl=6:sda=7 -A i2c=start:address-write:data-write:ack:nack:stop");
    EXPECT_EQ(joined(out, "|"),
              "Start|Write|Address write: 50|ACK|Data write: 01|ACK|Data write: 02|ACK|Stop|"
              "Start|Write|Address write: 50|ACK|Data write: 01|ACK|Data write: 02|ACK|Stop")
        << out;
}

}  // namespace
}  // namespace vantix::virt
