// SPDX-License-Identifier: MIT
// The viewer with protocol decoding: one frame of a busy 262,144-sample UART capture (traces into a
// 1920-pixel-wide trace column) without and with the UART decoder's annotation rows, decoded once
// by the viewer's own decoder set, and the same on a 4M-sample capture; and the 262,144-sample frame
// while the decoder set's worker thread decodes the 4M-sample capture, beside it with the worker
// idle. A frame's budget is 16.7 ms (60 Hz).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "viewer/AnnotationRows.h"
#include "viewer/DecoderSet.h"
#include "viewer/WaveRenderer.h"

namespace {

using vantix::capture::LogicCapture;
using vantix::viewer::AnnotationRow;
using vantix::viewer::DecoderSet;
using vantix::viewer::Viewport;
using vantix::viewer::Waveform;

constexpr int kWidth = 1920;
constexpr int kNameWidth = 120;
constexpr int kRowHeight = 24;
constexpr int kChannels = 8;
constexpr int64_t kBaud = 115200;
constexpr int kSamplesPerBit = 10;
constexpr int64_t kWorkerSamples = 4 << 20;
constexpr double kBudgetMs = 1000.0 / 60;

// 8N1 on CH1 (RX) after 2 idle bits, a different byte each frame, 0 to 2 idle bits between
// frames; CH2-CH8 low.
LogicCapture uartCapture(int64_t samples) {
    LogicCapture capture;
    capture.channels = kChannels;
    capture.unitSize = 1;
    capture.sampleCount = samples;
    capture.sampleRateHz = kBaud * kSamplesPerBit;
    capture.names.push_back("RX");
    for (int c = 1; c < kChannels; ++c) capture.names.push_back("CH" + std::to_string(c + 1));
    auto& data = capture.data;
    data.reserve(static_cast<std::size_t>(samples));
    const auto hold = [&](bool high, int bits) {
        for (int i = 0; i < bits * kSamplesPerBit && static_cast<int64_t>(data.size()) < samples; ++i)
            data.push_back(high ? 1 : 0);
    };
    hold(true, 2);
    for (uint32_t n = 0; static_cast<int64_t>(data.size()) < samples; ++n) {
        const uint32_t byte = (n * 151 + (n >> 8) * 29 + 7) & 0xFF;
        hold(false, 1);
        for (int b = 0; b < 8; ++b) hold((byte >> b) & 1, 1);
        hold(true, 1 + static_cast<int>(n % 3));
    }
    return capture;
}

vantix::decode::DecoderSetup uartDecoder() {
    return {"uart", {{"rx", 0}}, {{"baudrate", int64_t{kBaud}}}};
}

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "bench_viewer_decode";
    static char* argv[] = {name, nullptr};
    static const bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication instance(argc, argv);
    (void)offscreen;
    return instance;
}

// A capture with the rows the viewer shows for it, from its decoder set's own run.
struct Decoded {
    Waveform wave;
    std::vector<AnnotationRow> rows;  // empty when the decoder failed
    std::size_t spans = 0;
};

Decoded decoded(int64_t samples) {
    app();
    Decoded out{Waveform(uartCapture(samples)), {}, 0};
    DecoderSet set;
    set.add(uartDecoder());
    set.setCapture(&out.wave.capture());
    set.waitIdle();
    if (set.failures().empty()) out.rows = set.rows();
    for (const AnnotationRow& row : out.rows) out.spans += row.spans.size();
    return out;
}

const Decoded& uart() {
    static const Decoded capture = decoded(VANTIX_SAMPLES_PER_CHANNEL);
    return capture;
}

// Decoded by the worker in the background, and shown whole with its rows.
const Decoded& bigUart() {
    static const Decoded capture = decoded(kWorkerSamples);
    return capture;
}

enum Zoom { Full, Mid, Deep };

// Full: the whole capture; mid: 1 sample a pixel (every byte and bit labelled); deep: 32 pixels a
// sample. All mid-capture.
Viewport viewFor(int64_t total, Zoom zoom) {
    Viewport v = vantix::viewer::fitAll(total, kWidth);
    if (zoom == Full) return v;
    v.samplesPerPixel = zoom == Mid ? 1 : vantix::viewer::kMinSamplesPerPixel;
    return vantix::viewer::centredOn(v, static_cast<double>(total) / 2);
}

// Traces, then the annotation rows under them as the wave view lays them out.
class Frame {
public:
    Frame(const Decoded& capture, Zoom zoom, bool rows)
        : capture_(capture),
          view_(viewFor(capture.wave.size(), zoom)),
          rows_(rows ? &capture.rows : nullptr),
          image_(kNameWidth + kWidth, (kChannels + static_cast<int>(capture.rows.size())) * kRowHeight,
                 QImage::Format_RGB32) {
        for (int c = 0; c < kChannels; ++c) channels_.push_back(c);
        style_.rowHeight = kRowHeight;
    }

    void paint() {
        image_.fill(Qt::black);
        QPainter p(&image_);
        const QRect traces(kNameWidth, 0, kWidth, kChannels * kRowHeight);
        p.setClipRect(traces);
        vantix::viewer::paintTraces(p, capture_.wave, view_, channels_, traces, style_);
        if (rows_) {
            const int top = traces.bottom() + 1;
            const int height = image_.height() - top;
            vantix::viewer::paintAnnotationRows(p, *rows_, view_, QRect(0, top, kNameWidth, height),
                                                QRect(kNameWidth, top, kWidth, height), kRowHeight);
        }
        p.end();
        benchmark::DoNotOptimize(image_.constBits());
    }

    void count(benchmark::State& state) const {
        state.counters["samples_in_view"] = view_.width * view_.samplesPerPixel;
        state.counters["spans"] = rows_ ? static_cast<double>(capture_.spans) : 0;
    }

private:
    const Decoded& capture_;
    Viewport view_;
    const std::vector<AnnotationRow>* rows_;
    QImage image_;
    std::vector<int> channels_;
    vantix::viewer::TraceStyle style_;
};

bool haveRows(benchmark::State& state, const Decoded& capture) {
    if (capture.rows.empty()) state.SkipWithError("the UART decoder gave no annotations");
    return !capture.rows.empty();
}

// (a) A frame without and with the annotation rows.
void BM_UartFrame(benchmark::State& state) {
    if (!haveRows(state, uart())) return;
    Frame frame(uart(), static_cast<Zoom>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) frame.paint();
    frame.count(state);
}
BENCHMARK(BM_UartFrame)
    ->ArgNames({"zoom", "rows"})
    ->ArgsProduct({{Full, Mid, Deep}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The same on the worker's 4M-sample capture: 16 times the spans to pass over when zoomed out.
void BM_UartFrame4M(benchmark::State& state) {
    if (!haveRows(state, bigUart())) return;
    Frame frame(bigUart(), static_cast<Zoom>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) frame.paint();
    frame.count(state);
}
BENCHMARK(BM_UartFrame4M)
    ->ArgNames({"zoom", "rows"})
    ->ArgsProduct({{Full, Mid, Deep}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// (b) The frame with its rows while the decoder set's worker decodes 4M samples, restarted whenever
// it ends, beside the worker idle. Each frame also handles the worker's queued progress and results,
// as the window's event loop would. Counters: the slowest frame, the share of frames over budget,
// and the worker's rate during the frames.
void BM_UartFrameWhileDecoding(benchmark::State& state) {
    if (!haveRows(state, uart()) || !haveRows(state, bigUart())) return;
    const bool decoding = state.range(1) != 0;
    Frame frame(uart(), static_cast<Zoom>(state.range(0)), true);
    DecoderSet worker;
    worker.add(uartDecoder());
    int runs = 0;
    int percent = 0;
    QObject::connect(&worker, &DecoderSet::progress, [&](int p) { percent = p; });
    QObject::connect(&worker, &DecoderSet::finished, [&] {
        ++runs;
        percent = 0;
    });
    if (decoding) {
        worker.setCapture(&bigUart().wave.capture());
        // Start timing once the worker is feeding samples, past its set-up.
        while (percent < 1 && worker.busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        runs = 0;
    }
    const int startPercent = percent;
    double worstMs = 0;
    int64_t over = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto f0 = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        if (decoding && !worker.busy()) worker.setCapture(&bigUart().wave.capture());
        frame.paint();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f0).count();
        worstMs = std::max(worstMs, ms);
        over += ms > kBudgetMs ? 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    QCoreApplication::processEvents();
    const double decoded = (runs + (percent - startPercent) / 100.0) * static_cast<double>(kWorkerSamples);
    worker.stop();
    state.counters["worst_ms"] = worstMs;
    state.counters["late_pct"] = 100.0 * static_cast<double>(over) / static_cast<double>(state.iterations());
    state.counters["worker_MSa_s"] = decoding ? decoded / seconds / 1e6 : 0;
}
BENCHMARK(BM_UartFrameWhileDecoding)
    ->ArgNames({"zoom", "worker"})
    ->ArgsProduct({{Full, Mid, Deep}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The worker's job alone, no frames: one decode of the 4M-sample capture, for its rate.
void BM_DecodeWorkerCapture(benchmark::State& state) {
    app();
    const LogicCapture& capture = bigUart().wave.capture();
    const vantix::decode::Samples samples{
        capture.data.data(), static_cast<uint64_t>(capture.sampleCount), {1, capture.sampleRateHz}};
    std::size_t annotations = 0;
    for (auto _ : state) {
        const auto result = vantix::decode::decodeAll({{uartDecoder()}}, samples);
        if (!result.error.empty()) {
            state.SkipWithError(result.error.c_str());
            return;
        }
        annotations = result.annotations.size();
    }
    state.counters["annotations"] = static_cast<double>(annotations);
    state.counters["MSa"] = benchmark::Counter(static_cast<double>(kWorkerSamples) * 1e-6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeWorkerCapture)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
