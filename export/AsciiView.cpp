// SPDX-License-Identifier: MIT
// The terminal view: '"' high, '_' low; a column covering several samples shows '/' or '\' for
// one edge and '|' for more. Channel names are shown with control characters escaped.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/TerminalText.h"
#include "export/CaptureExport.h"
#include "export/ExportDetail.h"

namespace vantix::exporter {
namespace {

// Narrowest trace worth drawing, whatever the terminal says.
constexpr int kMinColumns = 16;

template <class Samples>
char columnChar(const Samples& samples, int channel, int64_t begin, int64_t end) {
    const bool start = samples.high(channel, begin);
    int edges = 0;
    for (int64_t i = begin + 1; i < end && edges < 2; ++i) {
        if (samples.high(channel, i) != samples.high(channel, i - 1)) ++edges;
    }
    if (edges == 0) return start ? '"' : '_';
    if (edges == 1) return start ? '\\' : '/';
    return '|';
}

}  // namespace

void writeAscii(std::ostream& out, const Capture& capture, Range range, int width) {
    // Names come from files: shown escaped, as everything the terminal gets from one.
    std::vector<std::string> names;
    std::size_t label = 0;
    for (int c = 0; c < capture.channels; ++c) {
        names.push_back(terminalText(capture::channelName(capture.names, c)));
        label = std::max(label, names.back().size());
    }
    const int64_t room = std::max<int64_t>(kMinColumns, width - static_cast<int64_t>(label) - 1);
    // Without a range the view starts at sample 0, one sample per column, as the window does.
    if (range.count < 0) range.count = std::clamp<int64_t>(capture.sampleCount - range.first, 0, room);
    std::string reason;
    const auto view = detail::makeView(capture, range, &reason);
    if (!view) {
        out << reason << '\n';
        return;
    }
    const int64_t columns = std::min(view->count, room);
    out << "samples " << view->first << ".." << view->first + view->count - 1 << " of "
        << capture.sampleCount;
    if (view->time.known()) {
        out << ", " << view->time.periodText() << " per sample (" << view->time.rateText() << ")";
    } else {
        out << ", sample rate unknown";
    }
    if (columns < view->count) out << ", about " << view->count / columns << " per column";
    out << '\n';
    view->visit([&](const auto& samples) {
        std::string row;
        for (int c = 0; c < view->channels; ++c) {
            row.assign(names[c]);
            row.resize(label + 1, ' ');
            for (int64_t j = 0; j < columns; ++j) {
                row.push_back(
                    columnChar(samples, c, j * view->count / columns, (j + 1) * view->count / columns));
            }
            out << row << '\n';
        }
    });
}

namespace detail {

std::string writeAsciiFile(Sink& sink, const Capture& capture, Range range) {
    std::ostringstream text;
    writeAscii(text, capture, range, 80);
    sink.put(text.str());
    return {};
}

}  // namespace detail

}  // namespace vantix::exporter
