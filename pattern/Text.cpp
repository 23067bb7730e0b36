// SPDX-License-Identifier: MIT
// The two tables. Each row names its message, so a row out of place fails to compile.
#include "pattern/Text.h"

#include <array>
#include <utility>

namespace vantix::pattern {
namespace {

using Row = std::pair<Say, const char*>;
// Count is the last enumerator and none has an explicit value, so it equals the number of
// messages. A new message goes before Count. That lengthens both tables at once, and both must
// then gain a row at the same position.
constexpr std::size_t kCount = static_cast<std::size_t>(Say::Count);

// A template may use its placeholders in any order, which lets a translation follow its own
// grammar: the Japanese UartBeyondTolerance puts {4} before {2}. The ± is written as two hex
// escapes, and its literal is closed before "2 %" because a hex escape takes in every hex digit
// after it and would swallow the 2. Rows such as SpiMode and FitLength begin with their own space
// or comma, so they read on from the text before them. In Japanese the closing 。 sits in
// FieldError while GiveConst has none, so GiveConst placed in FieldError's {2} ends in exactly
// one.
constexpr std::array<Row, kCount> kEnglish{{
    {Say::KindConst, "const"},
    {Say::KindClock, "clock"},
    {Say::KindPulse, "pulse"},
    {Say::KindCounter, "counter"},
    {Say::KindPrbs, "prbs"},
    {Say::KindUart, "uart"},
    {Say::KindSpi, "spi"},
    {Say::KindI2c, "i2c"},
    {Say::KindReplay, "replay"},
    {Say::KindRandom, "random"},
    {Say::SpiMode, " mode {1}"},
    {Say::CounterGray, " (gray)"},
    {Say::CounterJohnson, " (johnson)"},
    {Say::Fit, "interval {1}: {2} words ({3}) played"},
    {Say::FitLength, ", length {1}"},
    {Say::FitAddresses, ", addresses 0..{1}"},
    {Say::FitContent, "; content {1} of {2} words"},
    {Say::SourceLine, "{1}: {2}, worst edge error {3}"},
    {Say::Seamless, "continuous: seamless, every source runs on across the repetition"},
    {Say::Seam, "continuous: seam at word {1} (back to 0) in {2}: {3}"},
    {Say::UartAchieved, "{1} in the worst frame ({2})"},
    {Say::Periods, "{1} ({2}), periods of {3} {4}"},
    {Say::Steps, "{1} ({2}), steps of {3} {4}"},
    {Say::Word, "word"},
    {Say::Words, "words"},
    {Say::ConstantLevel, "constant"},
    {Say::NoFullPeriod, "no full period within the pattern"},
    {Say::Resampled, "resampled from {1} to {2}"},
    {Say::LevelsLost, ", {1} levels shorter than the interval lost"},
    {Say::RandomNeverRepeats, "random words never repeat"},
    {Say::CyclesHeld, "a repetition holds {1} of its cycles"},
    {Say::RecordingEndsElsewhere, "the recording's last levels differ from its first"},
    {Say::Refusal, "{1}"},
    {Say::NoIntervalFits, "no output interval fits: {1}"},
    {Say::ReasonSeparator, "; "},
    {Say::LevelLost, "{1}: a level of {2} is shorter than the {3} interval and would be lost"},
    {Say::UartBeyondTolerance,
     "{1}: a frame runs at {2} ({3}) at {4}, beyond the \xC2\xB1"
     "2 % a receiver tolerates"},
    {Say::PatternNeeds, "the pattern needs {1} words at {2} ({3})"},
    {Say::ChosenLengthHolds, "{1}; the chosen length holds {2}"},
    {Say::GeneratorHolds, "{1}; {2} holds {3}"},
    {Say::DrivesChannel, "{1}: drives {2} channel, not {3}"},
    {Say::DrivesChannels, "{1}: drives {2} channels, not {3}"},
    {Say::NoSuchChannel, "{1}: there is no channel {2}"},
    {Say::BeyondGenerator, "CH{1} is beyond {2}'s {3} channels"},
    {Say::DrivenTwice, "CH{1} is driven by two sources"},
    {Say::NoCapture, "{1}: there is no capture to replay"},
    {Say::RateUnknown, "{1}: the recording's sample rate is not known"},
    {Say::CaptureLacksChannel, "{1}: the capture has no CH{2}"},
    {Say::RangeEmpty, "{1}: the range holds no samples"},
    {Say::OneChannelPerOutput, "{1}: one recording channel per output"},
    {Say::NoSources, "no sources"},
    {Say::FieldError, "{1}: {2}"},
    {Say::NotChannelsEqualsSource, "'{1}' is not CHANNELS=SOURCE, e.g. CH1=clock:1MHz"},
    {Say::NotChannels, "'{1}' is not a channel CH1..CH32 or a range CH3..CH6"},
    {Say::UnknownKind,
     "'{1}' is none of const, clock, pulse, counter, gray, johnson, prbs7..prbs31, random, "
     "uart, spi, i2c, capture"},
    {Say::DrivesOne, "{1} drives 1 channel, not {2}"},
    {Say::DrivesSpi, "{1} drives 3 channels (SCLK, MOSI, CS), e.g. CH1..CH3, not {2}"},
    {Say::DrivesI2c, "{1} drives 2 channels (SCL, SDA), e.g. CH4..CH5, not {2}"},
    {Say::GiveConst, "give const:0 or const:1"},
    {Say::PrbsOrders, "the orders are prbs7, prbs9, prbs15, prbs23 and prbs31"},
    {Say::GiveCapture, "give capture:FIRST:END"},
    {Say::GiveCaptureOrRange, "give capture or capture:FIRST:END"},
    {Say::GiveFrequency, "give a frequency, e.g. clock:1MHz"},
    {Say::NotFrequency, "'{1}' is not a frequency like 1MHz"},
    {Say::BadDuty, "duty '{1}' is not 1% to 99%"},
    {Say::BadPhase, "phase '{1}' is not 0deg to 359deg"},
    {Say::NotDutyOrPhase, "'{1}' is neither a duty (25%) nor a phase (90deg)"},
    {Say::GivePulse, "give DELAY:WIDTH[:PERIOD], e.g. pulse:1us:200ns"},
    {Say::BadTimes, "times are like 200ns, 1.5us or 2ms"},
    {Say::WidthNotShorter, "the width must be shorter than the period"},
    {Say::BadSeed, "seed '{1}' is not a whole number"},
    {Say::NotRate, "'{1}' is not a rate like 1MHz"},
    {Say::NotRateOrSeed, "'{1}' is not a rate like 1MHz or seed=N"},
    {Say::NotRateOrCode, "'{1}' is not a rate like 1MHz or binary/gray/johnson"},
    {Say::GiveUart, "give BAUD:DATA, e.g. uart:115200:Hello\\r\\n"},
    {Say::NotBaud, "'{1}' is not a baud rate"},
    {Say::BadStopBits, "'{1}': stop bits are 1, 1.5 or 2"},
    {Say::NotBitCount, "'{1}' takes a number of bits"},
    {Say::NotHexData, "'{1}' is not hex data"},
    {Say::BadEscapes, "'{1}': no data, or an escape other than \\r \\n \\t \\\\ \\xHH"},
    {Say::ValueTooWide, "a value does not fit in {1} data bits"},
    {Say::GiveSpi, "give CLOCK:HEXDATA, e.g. spi:1MHz:A55A"},
    {Say::BadSpiOption, "'{1}': mode is 0..3, bits 1..32, idle a number of half clocks"},
    {Say::UnknownSpiOption, "'{1}' is none of mode=N, bits=N, msb, lsb, cs=high|low, idle=N"},
    {Say::NoMosiData, "no MOSI data"},
    {Say::NotHexWords, "'{1}' is not hex data in words of {2} bits"},
    {Say::WordTooWide, "a word of '{1}' does not fit in {2} bits"},
    {Say::GiveI2c,
     "give CLOCK:ADDR:W:HEXDATA or CLOCK:ADDR:R:COUNT, more transfers after it, e.g. "
     "i2c:100kHz:50:W:0102"},
    {Say::NotI2cFrequency, "'{1}' is not a frequency like 100kHz"},
    {Say::NotI2cAddress, "'{1}' is not a 7-bit address in hex (50 or 0x50)"},
    {Say::NotDirection, "'{1}' is neither W nor R"},
    {Say::BadReadCount, "R takes the number of bytes to read, 1 or more"},
    {Say::NotHexBytes, "'{1}' is not hex bytes"},
}};

// Source names keep the letters a user types or an engineer reads (UART, SPI, PRBS); numbers keep
// their ASCII signs so both languages show the same figures.
constexpr std::array<Row, kCount> kJapanese{{
    {Say::KindConst, "固定"},
    {Say::KindClock, "クロック"},
    {Say::KindPulse, "パルス"},
    {Say::KindCounter, "カウンタ"},
    {Say::KindPrbs, "PRBS"},
    {Say::KindUart, "UART"},
    {Say::KindSpi, "SPI"},
    {Say::KindI2c, "I2C"},
    {Say::KindReplay, "再生"},
    {Say::KindRandom, "乱数"},
    {Say::SpiMode, " モード {1}"},
    {Say::CounterGray, "（グレイ符号）"},
    {Say::CounterJohnson, "（ジョンソン符号）"},
    {Say::Fit, "発生間隔 {1}：{2} ワード（{3}）を再生"},
    {Say::FitLength, "、発生データ数 {1}"},
    {Say::FitAddresses, "、アドレス 0..{1}"},
    {Say::FitContent, "、内容 {1} ワード（{2} ワード中）"},
    {Say::SourceLine, "{1}：{2}、最大エッジ誤差 {3}"},
    {Say::Seamless, "連続：継ぎ目なし、すべての信号源が繰り返しをまたいで続きます"},
    {Say::Seam, "連続：ワード {1} で継ぎ目（0 に戻る）、{2}：{3}"},
    {Say::UartAchieved, "最悪フレームで {1}（{2}）"},
    {Say::Periods, "{1}（{2}）、各周期 {3} {4}"},
    {Say::Steps, "{1}（{2}）、各ステップ {3} {4}"},
    {Say::Word, "ワード"},
    {Say::Words, "ワード"},
    {Say::ConstantLevel, "固定レベル"},
    {Say::NoFullPeriod, "パターン内に完全な周期がありません"},
    {Say::Resampled, "{1} から {2} に再標本化"},
    {Say::LevelsLost, "、発生間隔より短いレベル {1} 個が失われます"},
    {Say::RandomNeverRepeats, "乱数のワードは繰り返しません"},
    {Say::CyclesHeld, "繰り返しの長さは {1} 周期分"},
    {Say::RecordingEndsElsewhere, "記録の最後のレベルが最初と異なります"},
    {Say::Refusal, "{1}。"},
    {Say::NoIntervalFits, "どの発生間隔にも収まりません：{1}。"},
    {Say::ReasonSeparator, "／"},
    {Say::LevelLost, "{1}：{2} のレベルが発生間隔 {3} より短く、失われます"},
    {Say::UartBeyondTolerance,
     "{1}：発生間隔 {4} ではフレームが {2}（{3}）になり、受信側が許容する \xC2\xB1"
     "2 % を超えます"},
    {Say::PatternNeeds, "発生間隔 {2} ではパターンに {1} ワード（{3}）が必要"},
    {Say::ChosenLengthHolds, "{1}ですが、発生データ数 {2} には収まりません"},
    {Say::GeneratorHolds, "{1}ですが、{2}には {3} ワードしか入りません"},
    {Say::DrivesChannel, "{1}：使うチャンネルは {2} 本で、{3} 本ではありません"},
    {Say::DrivesChannels, "{1}：使うチャンネルは {2} 本で、{3} 本ではありません"},
    {Say::NoSuchChannel, "{1}：チャンネル {2} はありません"},
    {Say::BeyondGenerator, "CH{1} は{2}の {3} チャンネルを超えています"},
    {Say::DrivenTwice, "CH{1} に信号源が重なっています"},
    {Say::NoCapture, "{1}：再生する測定データがありません"},
    {Say::RateUnknown, "{1}：記録のサンプリング周波数が不明です"},
    {Say::CaptureLacksChannel, "{1}：測定データに CH{2} がありません"},
    {Say::RangeEmpty, "{1}：範囲にサンプルがありません"},
    {Say::OneChannelPerOutput, "{1}：出力と記録のチャンネル数が合いません"},
    {Say::NoSources, "信号源がありません"},
    {Say::FieldError, "{1}：{2}。"},
    {Say::NotChannelsEqualsSource,
     "「{1}」は「チャンネル=信号源」の形ではありません（例: CH1=clock:1MHz）。"},
    {Say::NotChannels, "「{1}」はチャンネル（CH1..CH32）でも範囲（例: CH3..CH6）でもありません。"},
    {Say::UnknownKind,
     "「{1}」という信号源はありません（const, clock, pulse, counter, gray, johnson, "
     "prbs7..prbs31, random, uart, spi, i2c, capture のいずれか）。"},
    {Say::DrivesOne, "{1} の出力は 1 チャンネルで、{2} チャンネルではありません。"},
    {Say::DrivesSpi,
     "{1} の出力は 3 チャンネル（SCLK, MOSI, CS、例: CH1..CH3）で、{2} チャンネルではありません。"},
    {Say::DrivesI2c, "{1} の出力は 2 チャンネル（SCL, SDA、例: CH4..CH5）で、{2} チャンネルではありません。"},
    {Say::GiveConst, "const:0 か const:1 で指定してください"},
    {Say::PrbsOrders, "次数は prbs7, prbs9, prbs15, prbs23, prbs31 のいずれかです"},
    {Say::GiveCapture, "capture:先頭:終わり で指定してください"},
    {Say::GiveCaptureOrRange, "capture か capture:先頭:終わり で指定してください"},
    {Say::GiveFrequency, "周波数を指定してください（例: clock:1MHz）"},
    {Say::NotFrequency, "「{1}」は周波数（例: 1MHz）ではありません"},
    {Say::BadDuty, "デューティ「{1}」が 1% ～ 99% の範囲外です"},
    {Say::BadPhase, "位相「{1}」が 0deg ～ 359deg の範囲外です"},
    {Say::NotDutyOrPhase, "「{1}」はデューティ（例: 25%）でも位相（例: 90deg）でもありません"},
    {Say::GivePulse, "遅延:幅[:周期] で指定してください（例: pulse:1us:200ns）"},
    {Say::BadTimes, "時間は 200ns, 1.5us, 2ms のように指定してください"},
    {Say::WidthNotShorter, "幅は周期より短くしてください"},
    {Say::BadSeed, "シード「{1}」が整数ではありません"},
    {Say::NotRate, "「{1}」はレート（例: 1MHz）ではありません"},
    {Say::NotRateOrSeed, "「{1}」はレート（例: 1MHz）でも seed=N でもありません"},
    {Say::NotRateOrCode, "「{1}」はレート（例: 1MHz）でも binary/gray/johnson でもありません"},
    {Say::GiveUart, "ボーレート:データ で指定してください（例: uart:115200:Hello\\r\\n）"},
    {Say::NotBaud, "「{1}」はボーレートではありません"},
    {Say::BadStopBits, "「{1}」：ストップビットは 1, 1.5, 2 のいずれかです"},
    {Say::NotBitCount, "「{1}」にはビット数を指定してください"},
    {Say::NotHexData, "「{1}」は16進データではありません"},
    {Say::BadEscapes, "「{1}」：データがないか、\\r \\n \\t \\\\ \\xHH 以外のエスケープがあります"},
    {Say::ValueTooWide, "データビット {1} ビットに収まらない値があります"},
    {Say::GiveSpi, "クロック:16進データ で指定してください（例: spi:1MHz:A55A）"},
    {Say::BadSpiOption, "「{1}」：mode は 0..3、bits は 1..32、idle は半クロック数です"},
    {Say::UnknownSpiOption, "「{1}」は mode=N, bits=N, msb, lsb, cs=high|low, idle=N のいずれでもありません"},
    {Say::NoMosiData, "MOSI のデータがありません"},
    {Say::NotHexWords, "「{1}」は {2} ビットずつの16進データではありません"},
    {Say::WordTooWide, "「{1}」に {2} ビットに収まらないワードがあります"},
    {Say::GiveI2c,
     "クロック:アドレス:W:16進データ か クロック:アドレス:R:バイト数 で指定してください。続けて"
     "複数の転送も書けます（例: i2c:100kHz:50:W:0102）"},
    {Say::NotI2cFrequency, "「{1}」は周波数（例: 100kHz）ではありません"},
    {Say::NotI2cAddress, "「{1}」は7ビットの16進アドレス（50 または 0x50）ではありません"},
    {Say::NotDirection, "「{1}」は W でも R でもありません"},
    {Say::BadReadCount, "R には読むバイト数（1 以上）を指定してください"},
    {Say::NotHexBytes, "「{1}」は16進のバイト列ではありません"},
}};

// Compares each row's message with its index, so a table passes only if say() can use the message
// itself as the subscript. With clock and pulse swapped, slot 1 would hold value 2 and the result
// is false. Only the positions are checked: the wording and the placeholders of a row are not, so
// a template must be matched by hand to the arguments its callers pass.
constexpr bool inOrder(const std::array<Row, kCount>& table) {
    // The loop runs over the array's full size, not over the rows written. An array given too few
    // rows fills the remaining slots with value-initialised pairs, whose message is 0 (KindConst)
    // and whose text is null. If the last row is left out, the final slot therefore holds 0
    // instead of kCount - 1 and fails here. Surplus rows don't get this far, since the array
    // refuses too many initialisers.
    for (std::size_t i = 0; i < kCount; ++i)
        if (static_cast<std::size_t>(table[i].first) != i) return false;
    // The values run from 0 without gaps, so reaching this point also proves that each message has
    // exactly one row: a duplicate would have to stand in a slot that belongs to another message.
    return true;
}
// Both tables are checked at compile time, so a message added in one language alone stops the
// build. This holds even where a language needs no distinction: Japanese uses the same text for
// Word and Words, and for DrivesChannel and DrivesChannels, yet each keeps its own row because
// lookup is by position.
static_assert(inOrder(kEnglish) && inOrder(kJapanese), "a row is missing or out of place");

}  // namespace

// Fills the template in one pass from left to right. For example, Fit in English with "100 ns",
// "4,096" and "409.6 µs" gives "interval 100 ns: 4,096 words (409.6 µs) played". The arguments are
// views and are copied into the result, so they need to live only until the call returns; a caller
// can pass the result of another say() directly.
std::string say(Language language, Say message, std::initializer_list<std::string_view> args) {
    // A value other than Japanese selects English. The two arrays have the same type, so the
    // reference binds to either without copying a table.
    const auto& table = language == Language::Japanese ? kJapanese : kEnglish;
    // The subscript is unchecked and relies on the static_assert above for the right row. The
    // message must be a real one: Say::Count is a size, and its index lies one past the end. The
    // view measures the literal up to its terminating null and stays valid because literals live
    // as long as the program.
    const std::string_view pattern = table[static_cast<std::size_t>(message)].second;
    std::string text;
    // The index moves over the template only, never over inserted text. An argument that itself
    // contains "{1}", such as a mistyped field quoted back to the user, thus appears as typed and
    // is not expanded again.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Working byte by byte is sound for the Japanese text too, because in UTF-8 the bytes of a
        // multi-byte character are never equal to an ASCII brace.
        const char c = pattern[i];
        // The argument index if a placeholder starts here, otherwise args.size() as the mark for
        // "none". The length test comes first so that the two bytes after c are read only if they
        // exist; in the three-byte template "{1}" it still holds at i = 0, as 2 < 3. The digit '1'
        // maps to index 0 and '3' to 2. One character is read between the braces, so "{10}" is no
        // placeholder and a template can address nine arguments by digit. "{0}" gives -1, which
        // the cast turns into a huge number that the next test rejects.
        const std::size_t n = i + 2 < pattern.size() && c == '{' && pattern[i + 2] == '}'
                                  ? static_cast<std::size_t>(pattern[i + 1] - '1')
                                  : args.size();
        // A placeholder without an argument falls through to plain copying and stays visible in
        // the output: Fit without arguments returns its template unchanged. Arguments that no
        // placeholder names are ignored.
        if (n < args.size()) {
            // An initializer_list has no subscript operator, but begin() points to a contiguous
            // array. Nothing is used up here, so a template may repeat a placeholder.
            text += args.begin()[n];
            // Together with the loop's own increment this passes the three bytes of the
            // placeholder.
            i += 2;
        } else {
            // Takes one byte, so a brace that opens no placeholder is kept and the search resumes
            // right behind it.
            text += c;
        }
    }
    return text;
}

}  // namespace vantix::pattern
