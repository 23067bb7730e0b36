// SPDX-License-Identifier: MIT
// The waveform viewer: one frame into a 1920-pixel-wide image, beside a plain painter that draws
// every sample, on a full 32-channel capture and on a 50-million-sample 16-channel session file;
// and opening that file (summary included) beside sigrok-cli reading the same file.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench/BenchSupport.h"
#include "export/SigrokSessionReader.h"
#include "viewer/WaveRenderer.h"

namespace {

using vantix::capture::LogicCapture;
using vantix::viewer::Viewport;
using vantix::viewer::Waveform;

constexpr int kWidth = 1920;
// Channel c is drawn from y = c * 24, so a 32-channel capture needs an image 768 pixels high.
constexpr int kRowHeight = 24;

// Channel c toggles every (c % 12 + 1) * 3 samples: busy everywhere, each channel differently.
uint32_t busyWord(int64_t i, int channels) {
    // Worked at i = 7: channel 0 gives 7 / 3 = 2, even, so low; channel 1 gives 7 / 6 = 1, odd, so
    // high. Channel 12 repeats channel 0 because of the modulus. The shift into a 32-bit word
    // limits channels to 32.
    uint32_t w = 0;
    for (int c = 0; c < channels; ++c) w |= static_cast<uint32_t>((i / ((c % 12 + 1) * 3)) & 1) << c;
    return w;
}

// Samples are packed back to back, unitSize bytes each, with the lowest channels in the first
// byte. The buffer is sized before the loop, which then writes by index.
LogicCapture busyCapture(int channels, int64_t samples) {
    LogicCapture capture;
    capture.channels = channels;
    capture.unitSize = vantix::capture::unitSizeFor(channels);
    capture.sampleCount = samples;
    capture.sampleRateHz = 200'000'000;
    for (int c = 0; c < channels; ++c) capture.names.push_back("CH" + std::to_string(c + 1));
    capture.data.resize(static_cast<std::size_t>(samples) * capture.unitSize);
    for (int64_t i = 0; i < samples; ++i) {
        const uint32_t w = busyWord(i, channels);
        for (int b = 0; b < capture.unitSize; ++b)
            capture.data[i * capture.unitSize + b] = static_cast<uint8_t>(w >> (8 * b));
    }
    return capture;
}

// The statics initialise in order on the first call, and that order matters: Qt reads the platform
// variable while the application object is constructed. argc and argv are static because Qt keeps
// referring to them for the application's lifetime.
QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "bench_viewer";
    static char* argv[] = {name, nullptr};
    static const bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication instance(argc, argv);
    (void)offscreen;
    return instance;
}

// The values double as benchmark arguments: DenseRange(Full, Dense) runs 0 to 3 and the benchmarks
// cast them back, so Full must stay first and Dense last.
enum Zoom { Full, Mid, Deep, Dense };

// Full: the whole capture; mid: 4 samples per pixel; deep: 32 pixels per sample; dense: 2.5 samples
// per pixel, where a column's borders carry most of the transitions. All mid-capture.
Viewport viewFor(const Waveform& wave, Zoom zoom) {
    Viewport v = vantix::viewer::fitAll(wave.size(), kWidth);
    if (zoom == Full) return v;
    // Deep is the fall-through case. With 1920 pixels, mid shows 7680 samples and dense 4800. The
    // scale is set before centring, so centredOn gets a view that already has its final zoom.
    v.samplesPerPixel = zoom == Mid ? 4 : zoom == Dense ? 2.5 : vantix::viewer::kMinSamplesPerPixel;
    return vantix::viewer::centredOn(v, static_cast<double>(wave.size()) / 2);
}

std::vector<int> allChannels(const Waveform& wave) {
    std::vector<int> channels(static_cast<std::size_t>(wave.channels()));
    for (int c = 0; c < wave.channels(); ++c) channels[c] = c;
    return channels;
}

// The plain way: a polyline per channel through every sample in view.
void paintEverySample(QPainter& painter, const Waveform& wave, const Viewport& view) {
    painter.setPen(QColor(0x4c, 0xd9, 0x64));
    const auto first = static_cast<int64_t>(view.first);
    // The extra sample covers one cut by the right edge; the minimum keeps the loop inside the
    // capture.
    const int64_t last = std::min(wave.size(), static_cast<int64_t>(sampleAtX(view, view.width)) + 1);
    QPolygon line;
    for (int c = 0; c < wave.channels(); ++c) {
        line.clear();
        const int top = c * kRowHeight;
        for (int64_t i = first; i < last; ++i) {
            // High lies 4 pixels below the row's top and low 4 above its end, at offsets 4 and 20,
            // so neighbouring rows don't touch.
            const int y = top + (wave.high(c, i) ? 4 : kRowHeight - 4);
            // Two points per sample make its level line. The next sample starts at the same x, so
            // a change of level shows up as a vertical edge.
            line << QPoint(static_cast<int>(xOfSample(view, static_cast<double>(i))), y)
                 << QPoint(static_cast<int>(xOfSample(view, static_cast<double>(i + 1))), y);
        }
        painter.drawPolyline(line);
    }
}

// View, image and channel list are prepared once. Each timed iteration covers clearing the image,
// setting up the painter, drawing and ending the painter.
void renderFrames(benchmark::State& state, const Waveform& wave, Zoom zoom, bool plain) {
    app();
    const Viewport view = viewFor(wave, zoom);
    QImage image(kWidth, wave.channels() * kRowHeight, QImage::Format_RGB32);
    const auto channels = allChannels(wave);
    vantix::viewer::TraceStyle style;
    style.rowHeight = kRowHeight;
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter painter(&image);
        if (plain) {
            paintEverySample(painter, wave, view);
        } else {
            vantix::viewer::paintTraces(painter, wave, view, channels, image.rect(), style);
        }
        // Ended explicitly so that drawing is complete before the pixels are handed to
        // DoNotOptimize.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["samples_in_view"] = view.width * view.samplesPerPixel;
}

// Built on first use and shared by both painters at all zooms. The callers evaluate it as an
// argument, before the timing loop starts.
const Waveform& fullCapture() {
    static const Waveform wave(busyCapture(32, VANTIX_SAMPLES_PER_CHANNEL));
    return wave;
}

void BM_Frame_262144x32(benchmark::State& state) {
    renderFrames(state, fullCapture(), static_cast<Zoom>(state.range(0)), false);
}
void BM_PlainFrame_262144x32(benchmark::State& state) {
    renderFrames(state, fullCapture(), static_cast<Zoom>(state.range(0)), true);
}
BENCHMARK(BM_Frame_262144x32)->ArgName("zoom")->DenseRange(Full, Dense)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFrame_262144x32)->ArgName("zoom")->DenseRange(Full, Dense)->Unit(benchmark::kMillisecond);

// --- 50,000,000 samples x 16 channels in a session file ---

constexpr int64_t kBigSamples = 50'000'000;
constexpr int kBigChannels = 16;
constexpr std::size_t kChunkBytes = 4 << 20;

// Used on the early returns in bigFile: drops the archive without writing it.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// The file in sigrok's layout (version, metadata, 4 MiB logic chunks), written once per run.
const std::string& bigFile() {
    // The lambda runs once, so a failure is remembered too. An empty path means the file could not
    // be written, and callers test for that.
    static const std::string path = [] {
        const std::string file =
            (std::filesystem::temp_directory_path() / "vantix_bench_viewer_50M.sr").string();
        int error = 0;
        std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
        if (!archive) return std::string();
        std::vector<std::string> members = {
            "2",
            "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n"
            "total probes=16\nsamplerate=200 MHz\ntotal analog=0\n"};
        for (int c = 0; c < kBigChannels; ++c) {
            members[1] += "probe" + std::to_string(c + 1) + "=CH" + std::to_string(c + 1) + "\n";
        }
        members[1] += "unitsize=2\n";
        std::vector<std::string> names = {"version", "metadata"};
        const std::size_t total = static_cast<std::size_t>(kBigSamples) * 2;
        // 100,000,000 bytes in 4 MiB chunks make 24 members, the last one 3,531,008 bytes long.
        for (std::size_t offset = 0; offset < total; offset += kChunkBytes) {
            std::string chunk(std::min(kChunkBytes, total - offset), '\0');
            for (std::size_t i = 0; i < chunk.size() / 2; ++i) {
                // The index counts from the start of the file, so the pattern runs on across chunk
                // borders. Dividing by 7 slows it down: channel 0 toggles every 21 samples,
                // channel 11 every 252.
                const uint32_t w = busyWord(static_cast<int64_t>(offset / 2 + i) / 7, kBigChannels);
                chunk[2 * i] = static_cast<char>(w);
                chunk[2 * i + 1] = static_cast<char>(w >> 8);
            }
            members.push_back(std::move(chunk));
            // Taken after the push: with version and metadata in front, the first chunk makes the
            // size 3 and is named logic-1-1.
            names.push_back("logic-1-" + std::to_string(members.size() - 2));
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            // The final 0 leaves the bytes owned by members, and libzip reads them only in
            // zip_close. Sources are therefore made after the vector has stopped growing, and
            // members must outlive the close.
            zip_source_t* source = zip_source_buffer(archive.get(), members[i].data(), members[i].size(), 0);
            if (zip_file_add(archive.get(), names[i].c_str(), source, ZIP_FL_OVERWRITE) < 0)
                return std::string();
        }
        if (zip_close(archive.get()) < 0) return std::string();
        // A successful zip_close has already freed the archive, so the pointer must let go of it.
        // After a failed close the archive still exists and the deleter discards it.
        archive.release();
        return file;
    }();
    return path;
}

// Moves the capture into the waveform, which avoids copying 100 MB of samples. On failure the
// reader's message is left in error.
std::optional<Waveform> openBig(std::string& error) {
    auto capture = vantix::exporter::readSigrokSession(bigFile(), error);
    if (!capture) return std::nullopt;
    return Waveform(std::move(*capture));
}

// Opening, summary included, and sigrok-cli reading the same file, each best of a few runs.
void BM_Open_50Mx16(benchmark::State& state) {
    // The first call writes the file here, ahead of any measurement.
    if (bigFile().empty()) {
        state.SkipWithError("cannot write the 50M-sample file");
        return;
    }
    const bool haveSigrok = std::system("command -v sigrok-cli >/dev/null 2>&1") == 0;
    const std::string command = "sigrok-cli -i '" + bigFile() + "' -O null >/dev/null 2>&1";
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        // The waveform is destroyed inside the lambda, so releasing it belongs to the measured
        // run.
        ours = vantix::bench::bestSeconds(
            [] {
                std::string error;
                auto wave = openBig(error);
                benchmark::DoNotOptimize(wave);
            },
            3);
        if (haveSigrok) {
            theirs = vantix::bench::bestSeconds(
                [&] { benchmark::DoNotOptimize(std::system(command.c_str())); }, 3);
        }
        // With manual time only this value is reported, so the sigrok-cli runs in the same
        // iteration don't count towards it.
        state.SetIterationTime(ours);
    }
    state.counters["open_s"] = ours;
    if (haveSigrok) {
        state.counters["sigrok_cli_s"] = theirs;
        // Above 1 means opening here is faster: 3 s against 0.5 s gives 6.
        state.counters["ratio"] = theirs / ours;
    }
}
BENCHMARK(BM_Open_50Mx16)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The file is opened once and kept for all zooms. Null means that writing or reading it failed,
// and that result is kept as well.
const Waveform* bigWave() {
    static const std::optional<Waveform> wave = [] {
        std::string error;
        return bigFile().empty() ? std::nullopt : openBig(error);
    }();
    return wave ? &*wave : nullptr;
}

void BM_Frame_50Mx16(benchmark::State& state) {
    if (!bigWave()) {
        state.SkipWithError("cannot open the 50M-sample file");
        return;
    }
    renderFrames(state, *bigWave(), static_cast<Zoom>(state.range(0)), false);
}
BENCHMARK(BM_Frame_50Mx16)->ArgName("zoom")->DenseRange(Full, Dense)->Unit(benchmark::kMillisecond);

}  // namespace
