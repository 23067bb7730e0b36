// SPDX-License-Identifier: MIT
// The report, refusals and parse errors in English and Japanese: the same figures in both, so the
// application's Japanese says what the command line says.
#include <regex>

#include "tests/pattern/PatternTest.h"

namespace vantix::pattern {
namespace {

using test::request;

// The numbers of a line with their signs and separators ("-11.11", "25,694", "8", "1"), sorted:
// a translation may put them in another order. Japanese writes hex as 16進.
std::vector<std::string> numbers(std::string line) {
    // A separator counts only when a digit follows it, so "25,694" is one number while "0..25693"
    // gives 0 and 25693. The expression is static so that it is compiled once.
    static const std::regex number(R"([-+]?\d+(?:[.,]\d+)*)");
    // Only the two digits are erased and 進 stays, so the search does not find the same place again
    // and the loop ends. Left in, the 16 would be a number that the English line, which says hex,
    // does not have.
    for (auto at = line.find("16進"); at != std::string::npos; at = line.find("16進")) line.erase(at, 2);
    std::vector<std::string> found;
    // The iterator refers to the characters of line, so line must not change from here to the end
    // of the loop.
    for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    // The order is that of text, not of value, which is enough for comparing two lists. Repeated
    // numbers stay, so a figure given twice in one language must appear twice in the other.
    std::sort(found.begin(), found.end());
    return found;
}

// Compares line by line, so both languages must split their text into the same lines. The size
// check comes first because the loop indexes both lists with one counter; when it fails, it leaves
// this function only and the calling test goes on.
void expectSameNumbers(const std::vector<std::string>& english, const std::vector<std::string>& japanese) {
    ASSERT_EQ(english.size(), japanese.size());
    for (std::size_t i = 0; i < english.size(); ++i) {
        EXPECT_EQ(numbers(english[i]), numbers(japanese[i])) << english[i] << "\n" << japanese[i];
        // Equal numbers alone would also pass for a line left in English, so the two texts must
        // differ.
        EXPECT_NE(english[i], japanese[i]);
    }
}

// Each line of a build, its report when it builds and its refusal when not.
std::vector<std::string> lines(Request q, Language language, bool continuous) {
    // The request came by value, so setting the language here leaves the caller's copy alone and
    // one request can serve both languages.
    q.language = language;
    const BuildResult r = build(q);
    // A refusal becomes a list of one line, so reports and refusals go through the same
    // comparison; continuous has no effect on a refusal.
    return r.pattern ? describe(*r.pattern, q.generator, continuous) : std::vector<std::string>{r.error};
}

// Wording is not checked here, only that the figures agree and the texts differ. Cases with
// interval 0 let the build choose, so the choice, or the reasons for finding none, must come out
// alike in both languages.
TEST(PatternText, BothLanguagesGiveTheSameNumbers) {
    const GeneratorShape small{8, 256, false, "generator 1"};
    const GeneratorShape range{8, 32768, true, "generator 1"};
    const struct {
        std::vector<std::string> signals;
        int64_t interval;
        GeneratorShape generator;
    } cases[] = {
        // Every kind of source and its achieved rate, an address range, a seam.
        {{"CH1=clock:1MHz", "CH2=uart:115200:Hello\\r\\n", "CH3..CH6=gray:5MHz", "CH7=prbs7:10MHz",
          "CH8=pulse:2us:500ns:20us"},
         0,
         range},
        {{"CH1..CH3=spi:1MHz:A55A:mode=3", "CH4..CH5=i2c:100kHz:50:W:0102", "CH6=const:1",
          "CH7..CH8=johnson"},
         0,
         range},
        {{"CH1=clock:3MHz", "CH2..CH3=random"}, 10, small},  // a length, a seam, words that never repeat
        {{"CH3=clock:25MHz", "CH1=const:1"}, 10, small},     // seamless
        // Refusals: too long, too fast for the interval, a UART beyond tolerance, channels.
        {{"CH2=uart:115200:Hello\\r\\n"}, 0, small},
        {{"CH1=uart:921600:Hello world, this is long"}, 0, {8, 1024, false, "generator 1"}},
        {{"CH1..CH3=spi:20MHz:A5"}, 50, range},
        {{"CH9=clock:1MHz"}, 0, range},
        {{"CH1=clock:1MHz", "CH1..CH2=counter"}, 0, range},
        {{}, 0, range},
    };
    for (const auto& c : cases) {
        const Request q = request(c.signals, c.interval, c.generator);
        expectSameNumbers(lines(q, Language::English, true), lines(q, Language::Japanese, true));
    }
    // A replay that loses levels, and a length chosen too short.
    const std::vector<uint8_t> samples = {0, 1, 0, 1, 1, 1, 0, 0, 1, 0};
    // The text "CH1=capture" names a replay but brings no samples; the recording is put into the
    // parsed source afterwards. At 20 MHz a sample lasts 50 ns, so a level of one sample is
    // shorter than the 100 ns word and can be lost.
    Request replay = request({"CH1=capture"}, 100, small);
    // The recording is given a pointer into samples, so that vector has to outlive both builds
    // below. std::get throws if the source is of another kind.
    std::get<Replay>(replay.sources[0].kind).recording = {samples.data(), 1, 1, 10, 20'000'000};
    expectSameNumbers(lines(replay, Language::English, true), lines(replay, Language::Japanese, true));
    Request chosen = request({"CH1=uart:1MHz:A"}, 100, small);
    // The message takes 140 words at 100 ns, so 128 is refused.
    chosen.lengthWords = 128;
    expectSameNumbers(lines(chosen, Language::English, false), lines(chosen, Language::Japanese, false));

    for (const char* text : {"CH1",
                             "CH0=clock:1MHz",
                             "CH1=sine:1MHz",
                             "CH1..CH2=spi:1MHz:A5",
                             "CH1=i2c:100kHz:50:W:01",
                             "CH1..CH2=clock:1MHz",
                             "CH1=clock",
                             "CH1=clock:1MHz:150%",
                             "CH1=clock:1MHz:400deg",
                             "CH1=clock:1MHz:x",
                             "CH1=pulse:1us",
                             "CH1=pulse:1us:2xs",
                             "CH1=pulse:1us:2us:1us",
                             "CH1=prbs7:seed=x",
                             "CH1=prbs7:fast",
                             "CH1..CH4=counter:fast",
                             "CH1=uart:9600",
                             "CH1=uart:fast:Hi",
                             "CH1=uart:9600:8N3:Hi",
                             "CH1=uart:9600:idle=x:Hi",
                             "CH1=uart:9600:hex:XY",
                             "CH1=uart:9600:\\q",
                             "CH1=uart:9600:7N1:\\xFF",
                             "CH1..CH3=spi:1MHz",
                             "CH1..CH3=spi:fast:A5",
                             "CH1..CH3=spi:1MHz:mode=4:A5",
                             "CH1..CH3=spi:1MHz:A5:B6",
                             "CH1..CH3=spi:1MHz:mode=1",
                             "CH1..CH3=spi:1MHz:bits=12:A5",
                             "CH1..CH3=spi:1MHz:bits=5:FF",
                             "CH1..CH2=i2c:100kHz",
                             "CH1..CH2=i2c:fast:50:W:01",
                             "CH1..CH2=i2c:100kHz:80:W:01",
                             "CH1..CH2=i2c:100kHz:50:X:01",
                             "CH1..CH2=i2c:100kHz:50:R:0",
                             "CH1..CH2=i2c:100kHz:50:W:XY",
                             "CH1=const:2",
                             "CH1=prbs8",
                             "CH1=capture:5:2",
                             "CH1=capture:1"}) {
        std::string english, japanese;
        EXPECT_FALSE(parseSignal(text, &english).has_value()) << text;
        EXPECT_FALSE(parseSignal(text, &japanese, Language::Japanese).has_value()) << text;
        // Each message is wrapped as a list of one line, which also applies the check that the
        // Japanese differs from the English.
        expectSameNumbers({english}, {japanese});
    }
}

// Exact strings pin the wording and rounding that the comparison of numbers leaves open. The 74
// bits last 642.361 µs, or 25,694.4 words of 25 ns, hence 25,694 words and a last address of
// 25693. The worst frame takes 3,473 words, 86.825 µs for ten bits, which gives 115174.2 Bd.
TEST(PatternText, JapaneseReadsAsTheApplicationWrites) {
    Request q = request({"CH2=uart:115200:Hello\\r\\n"}, 25, {8, 32768, true, "信号発生1"});
    q.language = Language::Japanese;
    const BuildResult r = build(q);
    ASSERT_TRUE(r.pattern) << r.error;
    const auto report = describe(*r.pattern, q.generator, false);
    // One line for the length and one for the only source; a seam line would come with continuous
    // set, as in the next report.
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0],
              "発生間隔 25 ns：25,694 ワード（642.35 µs）を再生、アドレス 0..25693、内容 25,694 "
              "ワード（32,768 ワード中）");
    EXPECT_EQ(report[1],
              "CH2 UART 115200 Bd 8N1：最悪フレームで 115174.2 Bd（-0.022 %）、最大エッジ誤差 -11.11 ns");
    Request seam = request({"CH1=clock:3MHz"}, 10, {8, 256, false, "信号発生1"});
    seam.language = Language::Japanese;
    EXPECT_EQ(describe(*build(seam).pattern, seam.generator, true).back(),
              "連続：ワード 256 で継ぎ目（0 に戻る）、CH1 クロック 3 MHz：繰り返しの長さは 7.68 周期分");
    std::string error;
    EXPECT_FALSE(parseSignal("CH1=clock:fast", &error, Language::Japanese));
    EXPECT_EQ(error, "clock：「fast」は周波数（例: 1MHz）ではありません。");
}

}  // namespace
}  // namespace vantix::pattern
