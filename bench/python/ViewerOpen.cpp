// SPDX-License-Identifier: MIT
// The viewer's open of a session file without a window: the read and the edge summary its loading
// worker runs (ViewerWindow::openFileInBackground). bench_python.py runs it beside vantix.load of
// the same file and reads the seconds it prints: the best of RUNS opens, timed inside the process.
//   bench_viewer_open FILE [RUNS]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "export/SigrokSessionReader.h"
#include "viewer/Waveform.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_viewer_open FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        auto capture = vantix::exporter::readSigrokSession(argv[1], error);
        if (!capture) {
            std::fprintf(stderr, "bench_viewer_open: %s\n", error.c_str());
            return 1;
        }
        const vantix::viewer::Waveform wave(std::move(*capture));
        benchmark::DoNotOptimize(&wave);
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%.6f\n", best);
    return 0;
}
