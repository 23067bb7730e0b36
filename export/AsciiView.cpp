// The terminal view: '"' high, '_' low; a column covering several samples shows '/' or '\' for
// one edge and '|' for more.
#include <algorithm>
#include <string>

#include "CaptureExport.h"
#include "ExportDetail.h"

namespace vantix::exporter {
namespace {

// Narrowest trace worth drawing, whatever the terminal says.
constexpr int kMinColumns = 16;

char columnChar(const detail::View& view, int channel, int64_t begin, int64_t end) {
    const bool start = view.high(channel, begin);
    int edges = 0;
    for (int64_t i = begin + 1; i < end && edges < 2; ++i) {
        if (view.high(channel, i) != view.high(channel, i - 1)) ++edges;
    }
    if (edges == 0) return start ? '"' : '_';
    if (edges == 1) return start ? '\\' : '/';
    return '|';
}

std::string periodText(int64_t ns) {
    if (ns % 1'000'000 == 0) return std::to_string(ns / 1'000'000) + " ms";
    if (ns % 1'000 == 0) return std::to_string(ns / 1'000) + " us";
    return std::to_string(ns) + " ns";
}

}  // namespace

void writeAscii(std::ostream& out, const Capture& capture, Range range, int width) {
    std::size_t label = 0;
    for (int c = 0; c < capture.channels; ++c) {
        label = std::max(label, c < static_cast<int>(capture.names.size()) && !capture.names[c].empty()
                                    ? capture.names[c].size()
                                    : std::to_string(c + 1).size() + 2);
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
    out << "samples " << view->first << ".." << view->first + view->count - 1 << " of " << capture.sampleCount
        << ", " << periodText(view->periodNs) << " per sample (" << sampleRateText(view->periodNs) << ")";
    if (columns < view->count) out << ", about " << view->count / columns << " per column";
    out << '\n';
    std::string row;
    for (int c = 0; c < view->channels; ++c) {
        row.assign(view->names[c]);
        row.resize(label + 1, ' ');
        for (int64_t j = 0; j < columns; ++j) {
            row.push_back(columnChar(*view, c, j * view->count / columns, (j + 1) * view->count / columns));
        }
        out << row << '\n';
    }
}

}  // namespace vantix::exporter
