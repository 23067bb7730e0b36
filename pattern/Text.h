// SPDX-License-Identifier: MIT
// Every sentence the pattern library writes, one table of templates per language: the command line
// reads English, the application Japanese. Numbers, units and channel names are filled in as they
// are, so both languages carry the same figures.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vantix::pattern {

enum class Language { English, Japanese };

enum class Say {
    // Source labels: the kinds in the order of Kind's alternatives, then random (PRBS of order 0).
    KindConst,
    KindClock,
    KindPulse,
    KindCounter,
    KindPrbs,
    KindUart,
    KindSpi,
    KindI2c,
    KindReplay,
    KindRandom,
    SpiMode,
    CounterGray,
    CounterJohnson,
    // The report.
    Fit,
    FitLength,
    FitAddresses,
    FitContent,
    SourceLine,
    Seamless,
    Seam,
    UartAchieved,
    Periods,
    Steps,
    Word,
    Words,
    ConstantLevel,
    NoFullPeriod,
    Resampled,
    LevelsLost,
    RandomNeverRepeats,
    CyclesHeld,
    RecordingEndsElsewhere,
    // Refusals of build().
    Refusal,
    NoIntervalFits,
    ReasonSeparator,
    LevelLost,
    UartBeyondTolerance,
    PatternNeeds,
    ChosenLengthHolds,
    GeneratorHolds,
    DrivesChannel,
    DrivesChannels,
    NoSuchChannel,
    BeyondGenerator,
    DrivenTwice,
    NoCapture,
    RateUnknown,
    CaptureLacksChannel,
    RangeEmpty,
    OneChannelPerOutput,
    NoSources,
    // Errors of parseSignal(): the kind typed, then what is wrong with its fields.
    FieldError,
    NotChannelsEqualsSource,
    NotChannels,
    UnknownKind,
    DrivesOne,
    DrivesSpi,
    DrivesI2c,
    GiveConst,
    PrbsOrders,
    GiveCapture,
    GiveCaptureOrRange,
    GiveFrequency,
    NotFrequency,
    BadDuty,
    BadPhase,
    NotDutyOrPhase,
    GivePulse,
    BadTimes,
    WidthNotShorter,
    BadSeed,
    NotRate,
    NotRateOrSeed,
    NotRateOrCode,
    GiveUart,
    NotBaud,
    BadStopBits,
    NotBitCount,
    NotHexData,
    BadEscapes,
    ValueTooWide,
    GiveSpi,
    BadSpiOption,
    UnknownSpiOption,
    NoMosiData,
    NotHexWords,
    WordTooWide,
    GiveI2c,
    NotI2cFrequency,
    NotI2cAddress,
    NotDirection,
    BadReadCount,
    NotHexBytes,
    Count
};

// The message in the language, {1}, {2}, ... replaced by the arguments in order.
std::string say(Language language, Say message, std::initializer_list<std::string_view> args = {});

}  // namespace vantix::pattern
