// SPDX-License-Identifier: MIT
// Interval choice, fit, rendering and the timing each source achieves.
#include "pattern/Builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "pattern/Draw.h"

namespace vantix::pattern {
namespace {

// Turns a request into one row of 0/1 bytes per generator channel, at the finest interval that
// works. build checks the sources, then runs attempt on the intervals in ascending order and
// returns the first Pattern or the reasons for refusal. attempt finds each source's content and
// repeat length, lets chooseLength fix the number of words, and only then renders and measures,
// since endless drawings need that length. Products of rates, times and 10^9 use the 128-bit Wide
// because they can exceed 64 bits.
__extension__ typedef unsigned __int128 Wide;

// chooseLength treats a generator with exactly this many words and no address range as one that
// plays a selectable length from kLengths. That list must stay ascending, because the search takes
// the first or last match.
constexpr int64_t kLengthChoosingWords = 256;
constexpr int64_t kLengths[] = {32, 64, 128, 256};

// Takes a fraction and always prints a sign: 0.0123 becomes "+1.230 %".
std::string percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.3f %%", fraction * 100);
    return text;
}

std::string intervalText(int64_t ns) {
    return formatNs(static_cast<double>(ns));
}

std::string lostText(Language lang, const std::string& label, double ns, int64_t t) {
    return say(lang, Say::LevelLost, {label, formatNs(ns), intervalText(t)});
}

// A source's drawing with its rate measured.
struct Measured {
    Drawing drawing;
    bool replay = false;
    int64_t contentWords = 0;
    std::optional<int64_t> repeatWords;  // endless: the shortest length it repeats seamlessly in
};

// Words after which an endless drawing repeats exactly: R units must be a whole number of words.
std::optional<int64_t> repeatWords(const Drawing& d) {
    if (!d.repeatUnits) return std::nullopt;
    const Wide unitsNs = Wide(static_cast<uint64_t>(*d.repeatUnits)) * kNsPerSecond;
    const Wide perWord =
        Wide(static_cast<uint64_t>(d.grid.rateHz)) * d.grid.unitsPerCycle * d.grid.intervalNs;
    Wide a = unitsNs, b = perWord;
    while (b != 0) a = std::exchange(b, a % b);
    // The drawing repeats on a word boundary after unitsNs / gcd words. At 3 MHz with 2 units per
    // cycle, R = 2 and 100 ns, unitsNs is 2×10^9, perWord 6×10^8 and the gcd 2×10^8, so 10 words
    // hold exactly 3 cycles.
    const Wide words = unitsNs / a;
    // A repeat beyond 2^40 words counts as none, which also keeps the result well inside int64_t.
    if (words > Wide(1) << 40) return std::nullopt;
    return static_cast<int64_t>(words);
}

// Replay: output word j shows the recording's sample first + floor(j × interval × rate / 10^9).
int64_t replaySample(const Replay& r, int64_t intervalNs, int64_t j) {
    // The position is computed afresh from j, multiplying before dividing, so rounding does not
    // build up. At 1 MHz and 300 ns, word 4 stands at 1200 ns and shows sample first + 1.
    return r.first + static_cast<int64_t>(Wide(static_cast<uint64_t>(j)) * static_cast<uint64_t>(intervalNs) *
                                          r.recording.rateHz / kNsPerSecond);
}

int64_t replayEnd(const Replay& r) {
    // A negative end means up to the end of the recording, and an end past the recording is cut
    // back to it.
    return r.end < 0 ? r.recording.samples : std::min(r.end, r.recording.samples);
}

int64_t replayWords(const Replay& r, int64_t intervalNs) {
    const Wide span = Wide(static_cast<uint64_t>(replayEnd(r) - r.first)) * kNsPerSecond;
    const Wide perWord = Wide(r.recording.rateHz) * static_cast<uint64_t>(intervalNs);
    // Rounded up so the last sample is still shown: 10 samples at 1 MHz with 300 ns words need 34
    // words, and word 33 at 9900 ns shows sample 9. The rate must not be zero, which checkSources
    // ensures.
    return static_cast<int64_t>((span + perWord - 1) / perWord);
}

// Channels 0..31 of sample i: the ones a generator can play (a wider recording's others are not read).
uint32_t recordingWord(const Recording& rec, int64_t i) {
    uint32_t word = 0;
    const uint8_t* at = rec.data + i * rec.unitSize;
    for (int b = 0; b < std::min(rec.unitSize, 4); ++b) word |= uint32_t{at[b]} << (8 * b);
    return word;
}

// The recording channels a replay plays, as a mask of recordingWord's bits.
uint32_t playedMask(const Replay& r) {
    uint32_t mask = 0;
    for (const int c : r.fromChannels) mask |= uint32_t{1} << c;
    return mask;
}

// An empty range writes nothing; render relies on this for steps that land on the same word or
// beyond the end.
void fill(std::vector<uint8_t>& row, int64_t from, int64_t to, bool high) {
    if (to - from > 16) {
        std::memset(row.data() + from, high ? 1 : 0, static_cast<std::size_t>(to - from));
    } else {
        for (int64_t i = from; i < to; ++i) row[static_cast<std::size_t>(i)] = high ? 1 : 0;
    }
}

// The rows of one drawn source over words [0, words).
void render(const Drawing& d, const std::vector<int>& channels, int64_t words, Pattern& out) {
    for (std::size_t i = 0; i < d.steps.size(); ++i) {
        // A step holds its level until the next one starts, and the last holds to the end.
        // Clamping keeps steps outside the played words from writing past the row; words before
        // the first step keep the 0 they were assigned.
        const int64_t from = std::clamp<int64_t>(d.grid.sampleAt(d.steps[i].unit), 0, words);
        const int64_t to = i + 1 < d.steps.size()
                               ? std::clamp<int64_t>(d.grid.sampleAt(d.steps[i + 1].unit), 0, words)
                               : words;
        for (std::size_t c = 0; c < channels.size(); ++c)
            fill(out.rows[static_cast<std::size_t>(channels[c])], from, to, (d.steps[i].word >> c) & 1u);
    }
}

// tooLong separates a length failure from a timing failure; build keeps one of each so that it can
// report both reasons.
struct Failure {
    bool tooLong = false;
    std::string text;
};

// Edge errors, lost levels, the rate between ticks and, for UART, each frame's rate.
std::optional<Failure> measure(Language lang, const Source& source, const Drawing& d, int64_t words,
                               SourceReport& report) {
    const Grid& g = d.grid;
    double worst = 0;
    double shortestLost = -1;
    for (std::size_t i = 1; i < d.steps.size(); ++i) {
        const int64_t at = g.sampleAt(d.steps[i].unit);
        // Edges at or after the played length are never output, so they count neither as errors
        // nor as lost levels.
        if (at >= words) break;
        const double e = g.errorNs(d.steps[i].unit);
        // Compared by magnitude but stored with its sign, so the report shows whether the edge is
        // early or late.
        if (std::fabs(e) > std::fabs(worst)) worst = e;
        // If the next step lands on the same word, no word shows this level. The shortest such
        // level is kept for the message.
        if (i + 1 < d.steps.size() && g.sampleAt(d.steps[i + 1].unit) <= at) {
            const double ns = static_cast<double>(d.steps[i + 1].unit - d.steps[i].unit) * g.unitSamples() *
                              static_cast<double>(g.intervalNs);
            if (shortestLost < 0 || ns < shortestLost) shortestLost = ns;
        }
    }
    report.worstEdgeNs = worst;
    if (shortestLost >= 0) {
        return Failure{false, lostText(lang, report.label, shortestLost, g.intervalNs)};
    }
    // The rate between ticks one nominal step apart.
    int64_t sum = 0, count = 0, shortest = 0, longest = 0;
    // With a tick at every unit no list is needed: the gaps add up to the distance between first
    // and last tick. Their lengths are the unit length rounded down and up, so 2.5 words per unit
    // gives 2..3.
    if (d.ticksEveryUnit && d.lastTick > 0) {
        count = d.lastTick;
        sum = g.sampleAt(d.lastTick) - g.sampleAt(0);
        shortest = static_cast<int64_t>(std::floor(g.unitSamples()));
        longest = static_cast<int64_t>(std::ceil(g.unitSamples()));
    }
    for (std::size_t i = 1; i < d.ticks.size(); ++i) {
        // Only neighbouring ticks exactly one nominal step apart count, so longer gaps do not pull
        // the average rate down.
        if (d.ticks[i] - d.ticks[i - 1] != d.tickUnits) continue;
        const int64_t b = g.sampleAt(d.ticks[i]);
        if (b >= words) break;
        const int64_t w = b - g.sampleAt(d.ticks[i - 1]);
        shortest = count == 0 ? w : std::min(shortest, w);
        longest = count == 0 ? w : std::max(longest, w);
        sum += w;
        ++count;
    }
    const bool uart = std::holds_alternative<Uart>(source.kind);
    // Units per second divided by units per tick; the lower limit of 1 avoids dividing by zero
    // when a drawing has no tick length.
    const double nominal = static_cast<double>(g.rateHz) * static_cast<double>(g.unitsPerCycle) /
                           static_cast<double>(std::max<int64_t>(d.tickUnits, 1));
    if (uart) {
        // Each frame on its own: its start bit resynchronises the receiver.
        double worstFrame = 0;
        for (const auto& [a, b] : d.frames) {
            const double placed = static_cast<double>(g.sampleAt(b) - g.sampleAt(a));
            const double exact = static_cast<double>(b - a) * g.unitSamples();
            // A frame of exactly 95.5 words placed on 96 runs slow: 95.5 / 96 − 1 is about −0.52
            // %.
            const double error = exact / placed - 1;  // achieved rate over nominal, minus one
            if (std::fabs(error) > std::fabs(worstFrame)) worstFrame = error;
        }
        const double achieved = nominal * (1 + worstFrame);
        report.achieved = say(lang, Say::UartAchieved, {formatHz(achieved, "Bd"), percent(worstFrame)});
        // A UART source can fail here although no level was lost, since a receiver has to sample
        // the whole frame at its own rate.
        if (std::fabs(worstFrame) > kUartTolerance) {
            return Failure{false, say(lang, Say::UartBeyondTolerance,
                                      {report.label, formatHz(achieved, "Bd"), percent(worstFrame),
                                       intervalText(g.intervalNs)})};
        }
    } else if (count > 0) {
        // Counted steps divided by the time they took: 100 periods in 333 words of 100 ns give
        // about 3.003 MHz.
        const double achieved = static_cast<double>(count) * kNsPerSecond /
                                (static_cast<double>(sum) * static_cast<double>(g.intervalNs));
        const bool steps =
            std::holds_alternative<Counter>(source.kind) || std::holds_alternative<Prbs>(source.kind);
        report.achieved =
            say(lang, steps ? Say::Steps : Say::Periods,
                {formatHz(achieved), percent(achieved / nominal - 1),
                 std::to_string(shortest) + (shortest == longest ? "" : ".." + std::to_string(longest)),
                 say(lang, longest == 1 ? Say::Word : Say::Words)});
    } else if (std::holds_alternative<Constant>(source.kind)) {
        report.achieved = say(lang, Say::ConstantLevel);
    } else {
        report.achieved = say(lang, Say::NoFullPeriod);
    }
    return std::nullopt;
}

// The first output word at or after recording sample `since` of the replay (64 bits where they hold).
int64_t placedWord(uint64_t since, uint64_t rate, int64_t intervalNs) {
    uint64_t num = 0, den = 0;
    if (!__builtin_mul_overflow(rate, static_cast<uint64_t>(intervalNs), &den) &&
        !__builtin_mul_overflow(since, static_cast<uint64_t>(kNsPerSecond), &num) &&
        !__builtin_add_overflow(num, den - 1, &num))
        return static_cast<int64_t>(num / den);
    const Wide wideDen = Wide(rate) * static_cast<uint64_t>(intervalNs);
    return static_cast<int64_t>((Wide(since) * kNsPerSecond + wideDen - 1) / wideDen);
}

std::string replayAchieved(Language lang, const Replay& r, int64_t intervalNs, int64_t content,
                           double& worst) {
    int64_t lost = 0;
    const uint64_t rate = r.recording.rateHz;
    const uint32_t played = playedMask(r);  // edges of channels not played are no edges of this source
    // Every recorded sample is read (a level between two played ones is lost): one word a sample.
    const int64_t end = replayEnd(r);
    const double nsPerSample = 1e9 / static_cast<double>(rate);
    // Samples before nextWordAt are placed on the word of the last edge: no division for them.
    int64_t nextWordAt = r.first;
    uint32_t previous = recordingWord(r.recording, r.first);
    for (int64_t e = r.first + 1; e < end; ++e) {
        const uint32_t word = r.recording.unitSize == 1 ? r.recording.data[e] : recordingWord(r.recording, e);
        const bool edge = ((word ^ previous) & played) != 0;
        previous = word;
        if (!edge) continue;
        const auto since = static_cast<uint64_t>(e - r.first);
        if (e < nextWordAt) {
            ++lost;  // a second level change within one output word
            continue;
        }
        const int64_t placed = placedWord(since, rate, intervalNs);
        if (placed >= content) break;
        // The first edge on a word is the furthest from it; the later ones on it are lost.
        worst = std::max(worst,
                         static_cast<double>(placed * intervalNs) - static_cast<double>(since) * nsPerSample);
        // Word `placed` shows the samples up to first + placed × interval × rate / 10^9.
        nextWordAt = replaySample(r, intervalNs, placed) + 1;
    }
    return say(lang, Say::Resampled,
               {formatHz(static_cast<double>(rate)), formatHz(1e9 / static_cast<double>(intervalNs))}) +
           (lost ? say(lang, Say::LevelsLost, {formatCount(lost)}) : "");
}

std::string needText(Language lang, int64_t t, int64_t need) {
    return say(lang, Say::PatternNeeds,
               {formatCount(need), intervalText(t), formatNs(static_cast<double>(need * t))});
}

std::string tooLongText(const Request& q, int64_t t, int64_t need, int64_t room) {
    return say(q.language, Say::GeneratorHolds,
               {needText(q.language, t, need), q.generator.name, formatCount(room)});
}

// The length played: fits the content, and runs endless sources on seamlessly where it can.
std::optional<Failure> chooseLength(const Request& q, int64_t t, int64_t content,
                                    std::optional<int64_t> cycle, bool endless, Pattern& p) {
    const GeneratorShape& gen = q.generator;
    auto seamless = [&](int64_t words) { return cycle && words % *cycle == 0; };
    if (gen.words == kLengthChoosingWords && !gen.addressRange) {
        if (q.lengthWords > 0) {
            if (content > q.lengthWords) {
                return Failure{true, say(q.language, Say::ChosenLengthHolds,
                                         {needText(q.language, t, content), formatCount(q.lengthWords)})};
            }
            p.words = q.lengthWords;
        } else {
            p.words = 0;
            for (const int64_t n : kLengths) {
                if (n < content) continue;
                if (!endless) {
                    p.words = n;
                    break;
                }
                if (seamless(n)) p.words = n;  // the longest seamless one
            }
            if (p.words == 0) p.words = kLengthChoosingWords;
        }
        if (content > p.words) return Failure{true, tooLongText(q, t, content, gen.words)};
        p.lengthWords = static_cast<int>(p.words);
        return std::nullopt;
    }
    if (content > gen.words) return Failure{true, tooLongText(q, t, content, gen.words)};
    if (!gen.addressRange) {
        p.words = gen.words;  // such a generator plays its whole memory
        return std::nullopt;
    }
    // Addresses count the uploaded words, each holding samplesPerAddress samples: whole words only.
    const int64_t perAddress = std::max(gen.samplesPerAddress, 1);
    const std::optional<int64_t> step =
        cycle ? std::optional<int64_t>(std::lcm(*cycle, perAddress)) : std::nullopt;
    const auto roundUp = [](int64_t n, int64_t by) { return (n + by - 1) / by * by; };
    if (content == 0) {
        p.words =
            step && *step <= gen.words ? gen.words / *step * *step : gen.words / perAddress * perAddress;
    } else {
        p.words = roundUp(content, perAddress);
        if (step && roundUp(content, *step) <= gen.words) p.words = roundUp(content, *step);
    }
    if (p.words > gen.words) return Failure{true, tooLongText(q, t, content, gen.words)};
    p.startAddress = 0;
    p.endAddress = static_cast<uint32_t>(p.words / perAddress - 1);
    return std::nullopt;
}

std::string cyclesText(Language lang, const Drawing& d, int64_t words) {
    if (!d.repeatUnits) return say(lang, Say::RandomNeverRepeats);
    const double cycles =
        static_cast<double>(words) / d.grid.unitSamples() / static_cast<double>(*d.repeatUnits);
    char text[96];
    std::snprintf(text, sizeof text, "%.4g", cycles);
    return say(lang, Say::CyclesHeld, {text});
}

// Everything at one interval.
std::variant<Pattern, Failure> attempt(const Request& q, int64_t t) {
    std::vector<Measured> drawn(q.sources.size());
    int64_t content = 0;
    // 1 is the neutral start for the least common multiple. An empty cycle means no common repeat
    // fits, and once lost it stays lost for the remaining sources.
    std::optional<int64_t> cycle = 1;
    bool endless = false;
    for (std::size_t i = 0; i < q.sources.size(); ++i) {
        const Source& s = q.sources[i];
        Measured& m = drawn[i];
        if (const auto* r = std::get_if<Replay>(&s.kind)) {
            m.replay = true;
            m.contentWords = replayWords(*r, t);
        } else {
            // The length is still unknown, so this first drawing asks for 0 words and serves to
            // find the content and the repeat.
            m.drawing = draw(s.kind, t, static_cast<int>(s.channels.size()), 0);
            if (m.drawing.finite) {
                m.contentWords = m.drawing.grid.sampleAt(m.drawing.endUnit);
            } else {
                // Rejects a source that is too fast for this interval before any rows are
                // allocated.
                if (m.drawing.shortestNs > 0 && m.drawing.shortestNs < static_cast<double>(t)) {
                    return Failure{false,
                                   lostText(q.language, sourceLabel(s, q.language), m.drawing.shortestNs, t)};
                }
                endless = true;
                m.repeatWords = repeatWords(m.drawing);
                if (!m.repeatWords || !cycle) {
                    cycle.reset();
                } else {
                    // Repeats of 6 and 10 words line up every 30 words.
                    cycle = std::lcm(*cycle, *m.repeatWords);
                    // A cycle longer than the memory can never be played whole, and dropping it
                    // keeps the next multiple from growing without limit.
                    if (*cycle > q.generator.words) cycle.reset();
                }
            }
        }
        content = std::max(content, m.contentWords);
    }
    // With finite sources only, the starting value 1 would make every length look seamless, so it
    // is cleared.
    if (!endless) cycle.reset();
    Pattern p;
    p.intervalNs = t;
    p.contentWords = content;
    p.language = q.language;
    if (auto f = chooseLength(q, t, content, cycle, endless, p)) return *f;
    for (const Source& s : q.sources) {
        for (const int c : s.channels) {
            p.channelMask |= uint32_t{1} << c;
            // Rows must have their full size before rendering, because render and the replay loop
            // write by index without growing them.
            p.rows[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(p.words), 0);
        }
    }
    for (std::size_t i = 0; i < q.sources.size(); ++i) {
        const Source& s = q.sources[i];
        Measured& m = drawn[i];
        SourceReport report;
        report.label = sourceLabel(s, q.language);
        report.contentWords = m.contentWords;
        if (m.replay) {
            const auto& r = std::get<Replay>(s.kind);
            uint32_t last = 0;
            for (int64_t j = 0; j < p.words; ++j) {
                // After the recording's content ends, last is no longer updated, so the final
                // levels are held to the end of the pattern.
                if (j < m.contentWords) last = recordingWord(r.recording, replaySample(r, t, j));
                for (std::size_t c = 0; c < s.channels.size(); ++c)
                    p.rows[static_cast<std::size_t>(s.channels[c])][static_cast<std::size_t>(j)] =
                        (last >> r.fromChannels[c]) & 1u;
            }
            report.achieved = replayAchieved(q.language, r, t, m.contentWords, report.worstEdgeNs);
            for (const int c : s.channels) {
                const auto& row = p.rows[static_cast<std::size_t>(c)];
                // Looping from the last word to the first adds an edge on a channel whose two ends
                // differ, so even one such channel makes the source not seamless.
                if (!row.empty() && row.front() != row.back()) report.seamless = false;
            }
            if (!report.seamless) report.seam = say(q.language, Say::RecordingEndsElsewhere);
        } else {
            // An endless source is drawn again now that the length is known; a finite one already
            // has all its steps.
            if (!m.drawing.finite) m.drawing = draw(s.kind, t, static_cast<int>(s.channels.size()), p.words);
            render(m.drawing, s.channels, p.words, p);
            if (auto f = measure(q.language, s, m.drawing, p.words, report)) return *f;
            // The played length must be a multiple of the source's own repeat: a 10-word repeat in
            // 256 words leaves 6 over, so a seam is reported.
            if (!m.drawing.finite && !(m.repeatWords && p.words % *m.repeatWords == 0)) {
                report.seamless = false;
                report.seam = cyclesText(q.language, m.drawing, p.words);
            }
        }
        p.seamless = p.seamless && report.seamless;
        p.reports.push_back(std::move(report));
    }
    return p;
}

std::optional<std::string> checkSources(const Request& q) {
    const Language lang = q.language;
    uint32_t used = 0;
    for (const Source& s : q.sources) {
        const std::string label = sourceLabel(s, lang);
        const int need = channelsNeeded(s.kind);
        if (s.channels.empty() || (need > 0 && static_cast<int>(s.channels.size()) != need)) {
            return say(lang, need == 1 ? Say::DrivesChannel : Say::DrivesChannels,
                       {label, std::to_string(need), std::to_string(s.channels.size())});
        }
        for (const int c : s.channels) {
            const std::string ch = std::to_string(c + 1);
            if (c < 0 || c >= kMaxChannels) return say(lang, Say::NoSuchChannel, {label, ch});
            if (c >= q.generator.channels) {
                return say(lang, Say::BeyondGenerator,
                           {ch, q.generator.name, std::to_string(q.generator.channels)});
            }
            if (used & (uint32_t{1} << c)) return say(lang, Say::DrivenTwice, {ch});
            used |= uint32_t{1} << c;
        }
        if (const auto* r = std::get_if<Replay>(&s.kind)) {
            if (r->recording.data == nullptr) return say(lang, Say::NoCapture, {label});
            if (r->recording.rateHz == 0) return say(lang, Say::RateUnknown, {label});
            for (const int c : r->fromChannels) {
                if (c < 0 || c >= std::min(r->recording.channels, kMaxChannels))
                    return say(lang, Say::CaptureLacksChannel, {label, std::to_string(c + 1)});
            }
            if (r->first < 0 || r->first >= replayEnd(*r)) return say(lang, Say::RangeEmpty, {label});
            if (r->fromChannels.size() != s.channels.size())
                return say(lang, Say::OneChannelPerOutput, {label});
        }
    }
    if (q.sources.empty()) return say(lang, Say::NoSources);
    return std::nullopt;
}

}  // namespace

BuildResult build(const Request& q) {
    if (auto error = checkSources(q)) return {std::nullopt, say(q.language, Say::Refusal, {*error})};
    // An interval set in the request replaces the generator's list, so just that one is tried.
    std::vector<int64_t> intervals = q.intervalNs > 0 ? std::vector<int64_t>{q.intervalNs} : q.intervalsNs;
    // Ascending order makes the first success the finest usable interval, and it decides which
    // failures the loop keeps.
    std::sort(intervals.begin(), intervals.end());
    std::optional<Failure> timing;   // at the finest interval that failed on timing
    std::optional<Failure> tooLong;  // at the coarsest interval that failed on length
    for (const int64_t t : intervals) {
        auto result = attempt(q, t);
        if (auto* p = std::get_if<Pattern>(&result)) return {std::move(*p), {}};
        auto& f = std::get<Failure>(result);
        if (f.tooLong)
            tooLong = f;
        else if (!timing)
            timing = f;
    }
    // A single interval has failed in exactly one way, so one of the two is set. An empty list
    // skips this and ends in the general refusal with no reasons.
    if (intervals.size() == 1)
        return {std::nullopt, say(q.language, Say::Refusal, {(timing ? timing : tooLong)->text})};
    std::string reasons;
    if (tooLong) reasons += tooLong->text;
    if (tooLong && timing) reasons += say(q.language, Say::ReasonSeparator);
    if (timing) reasons += timing->text;
    return {std::nullopt, say(q.language, Say::NoIntervalFits, {reasons})};
}

std::vector<std::string> patternLines(const Pattern& p) {
    std::vector<std::string> lines;
    for (int c = 0; c < kMaxChannels; ++c) {
        if (!(p.channelMask & (uint32_t{1} << c))) continue;
        // Channels count from 0 inside and from 1 in text: channel 0 with the row 0, 1, 1 becomes
        // "CH1=011".
        std::string line = "CH" + std::to_string(c + 1) + "=";
        const auto& row = p.rows[static_cast<std::size_t>(c)];
        line.reserve(line.size() + row.size());
        for (const uint8_t b : row) line.push_back(b ? '1' : '0');
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> describe(const Pattern& p, const GeneratorShape& g, bool continuous) {
    const Language lang = p.language;
    std::vector<std::string> lines;
    std::string fit = say(lang, Say::Fit,
                          {intervalText(p.intervalNs), formatCount(p.words),
                           formatNs(static_cast<double>(p.words * p.intervalNs))});
    if (p.lengthWords) fit += say(lang, Say::FitLength, {std::to_string(p.lengthWords)});
    if (g.addressRange) fit += say(lang, Say::FitAddresses, {std::to_string(p.endAddress)});
    fit += say(lang, Say::FitContent, {formatCount(p.contentWords), formatCount(g.words)});
    lines.push_back(fit);
    for (const auto& r : p.reports)
        lines.push_back(say(lang, Say::SourceLine, {r.label, r.achieved, formatNs(r.worstEdgeNs)}));
    // Seams matter only when the pattern loops, so a single run gets no line about them.
    if (continuous) {
        if (p.seamless) {
            lines.push_back(say(lang, Say::Seamless));
        } else {
            for (const auto& r : p.reports) {
                if (!r.seamless)
                    lines.push_back(say(lang, Say::Seam, {formatCount(p.words), r.label, r.seam}));
            }
        }
    }
    return lines;
}

std::string channelsLabel(const std::vector<int>& channels) {
    if (channels.empty()) return "";
    // Only two or more channels in steps of exactly one are shortened: 0, 1, 2 gives "CH1..CH3",
    // while 0, 2 gives "CH1,CH3" and 3 alone gives "CH4".
    bool run = channels.size() > 1;
    for (std::size_t i = 1; i < channels.size(); ++i) run = run && channels[i] == channels[i - 1] + 1;
    if (run)
        return "CH" + std::to_string(channels.front() + 1) + "..CH" + std::to_string(channels.back() + 1);
    std::string text;
    for (const int c : channels) text += (text.empty() ? "CH" : ",CH") + std::to_string(c + 1);
    return text;
}

std::string sourceLabel(const Source& s, Language lang) {
    const auto* prbs = std::get_if<Prbs>(&s.kind);
    // The text is picked by the variant's index, so the enumerators from KindConst on must follow
    // the order of the alternatives in Source::kind. Prbs with order 0 is the exception and is
    // named as random.
    const Say kind = prbs && prbs->order == 0
                         ? Say::KindRandom
                         : static_cast<Say>(static_cast<int>(Say::KindConst) + s.kind.index());
    std::string text = channelsLabel(s.channels) + " " + say(lang, kind);
    if (const auto* c = std::get_if<Clock>(&s.kind)) text += " " + formatHz(static_cast<double>(c->hz));
    if (const auto* u = std::get_if<Uart>(&s.kind)) {
        // Indexed by the parity value, so the letters must keep the enum's order.
        static constexpr char kParity[] = {'N', 'E', 'O', 'M', 'S'};
        // Stop bits are counted in halves: 2 prints as 1, 3 as 1.5 and 4 as 2.
        text += " " + std::to_string(u->baud) + " Bd " + std::to_string(u->dataBits) +
                kParity[static_cast<int>(u->parity)] +
                (u->stopHalves == 3 ? "1.5" : std::to_string(u->stopHalves / 2));
    }
    if (const auto* x = std::get_if<Spi>(&s.kind))
        text +=
            " " + formatHz(static_cast<double>(x->hz)) + say(lang, Say::SpiMode, {std::to_string(x->mode)});
    if (const auto* x = std::get_if<I2c>(&s.kind)) text += " " + formatHz(static_cast<double>(x->hz));
    if (const auto* x = std::get_if<Counter>(&s.kind); x && x->code != CounterCode::Binary)
        text += say(lang, x->code == CounterCode::Gray ? Say::CounterGray : Say::CounterJohnson);
    if (const auto* x = std::get_if<Prbs>(&s.kind); x && x->order > 0) text += std::to_string(x->order);
    return text;
}

}  // namespace vantix::pattern
