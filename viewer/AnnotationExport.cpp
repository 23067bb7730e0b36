// SPDX-License-Identifier: MIT
#include "viewer/AnnotationExport.h"

#include "common/TerminalText.h"
#include "decode/Output.h"

namespace vantix::viewer {
namespace {

bool picked(const AnnotationPick& pick, int stack, const decode::Annotation& a) {
    return (pick.stack < 0 || pick.stack == stack) && (pick.decoder < 0 || pick.decoder == a.decoder) &&
           (pick.row < 0 || pick.row == a.row) && static_cast<int64_t>(a.endSample) > pick.first &&
           static_cast<int64_t>(a.startSample) < pick.end;
}

template <typename Line>
std::string eachPicked(const std::vector<decode::Result>& results, const AnnotationPick& pick, Line line) {
    std::string out;
    for (std::size_t s = 0; s < results.size(); ++s) {
        for (const decode::Annotation& a : results[s].annotations) {
            if (picked(pick, static_cast<int>(s), a)) out += line(results[s], a) + '\n';
        }
    }
    return out;
}

// A CSV field: quoted when it holds a separator, a quote or spaces at its ends; a decoder's control
// characters written \xHH, so one annotation stays one line.
std::string csvField(std::string_view text) {
    std::string out = terminalText(text);
    const bool quote = out.find_first_of(",\"") != std::string::npos ||
                       (!out.empty() && (out.front() == ' ' || out.back() == ' '));
    if (!quote) return out;
    std::string quoted = "\"";
    for (char c : out) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

}  // namespace

std::string annotationsJson(const std::vector<decode::Result>& results, const AnnotationPick& pick) {
    return eachPicked(results, pick, [](const decode::Result& r, const decode::Annotation& a) {
        return decode::annotationLine(a, r.decoders, decode::OutputStyle::Json);
    });
}

std::string annotationsCsv(const std::vector<decode::Result>& results, const AnnotationPick& pick) {
    return "decoder,stack,row,class,start,end,text\n" +
           eachPicked(results, pick, [](const decode::Result& r, const decode::Annotation& a) {
               const decode::RunDecoder& d = r.decoders[static_cast<std::size_t>(a.decoder)];
               return csvField(d.info->id) + ',' + std::to_string(d.stack) + ',' +
                      csvField(d.info->rows[static_cast<std::size_t>(a.row)].id) + ',' +
                      csvField(d.info->classes[static_cast<std::size_t>(a.cls)].id) + ',' +
                      std::to_string(a.startSample) + ',' + std::to_string(a.endSample) + ',' +
                      csvField(a.texts.empty() ? std::string_view() : a.texts.front());
           });
}

}  // namespace vantix::viewer
