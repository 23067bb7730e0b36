// SPDX-License-Identifier: MIT
#include "decode/Output.h"

#include "common/Json.h"
#include "common/TerminalText.h"

namespace vantix::decode {

// Builds an annotation's line by looking up its decoder, row and class indexes in the run's
// decoders; they must be in range, as nothing here checks them.
std::string annotationLine(const Annotation& a, const std::vector<RunDecoder>& decoders, OutputStyle style) {
    const RunDecoder& d = decoders[a.decoder];
    const std::string& row = d.info->rows[a.row].id;
    std::string out;
    if (style == OutputStyle::Json) {
        return json::Object()
            .field("decoder", d.info->id)
            .field("stack", d.stack)
            .field("row", row)
            .field("class", d.info->classes[a.cls].id)
            .field("start", a.startSample)
            .field("end", a.endSample)
            .field("texts", a.texts)
            .text();
    }
    if (style == OutputStyle::Verbose)
        out += std::to_string(a.startSample) + "-" + std::to_string(a.endSample) + " ";
    appendTerminalText(out, d.info->id + "-" + row);
    out += ": ";
    // Plain and Verbose print just the first text; with no texts the line ends after the colon.
    if (!a.texts.empty()) appendTerminalText(out, a.texts.front());
    return out;
}

}  // namespace vantix::decode
