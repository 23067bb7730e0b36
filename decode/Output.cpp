// SPDX-License-Identifier: MIT
#include "Output.h"

#include <cstdio>

#include "TerminalText.h"

namespace vantix::decode {
namespace {

void appendJson(std::string& out, const std::string& text) {
    out += '"';
    for (const char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", u);
            out += escaped;
        } else {
            out += ch;
        }
    }
    out += '"';
}

}  // namespace

std::string annotationLine(const Annotation& a, const std::vector<RunDecoder>& decoders, OutputStyle style) {
    const RunDecoder& d = decoders[a.decoder];
    const std::string& row = d.info->rows[a.row].id;
    std::string out;
    if (style == OutputStyle::Json) {
        out += "{\"decoder\":";
        appendJson(out, d.info->id);
        out += ",\"stack\":" + std::to_string(d.stack) + ",\"row\":";
        appendJson(out, row);
        out += ",\"class\":";
        appendJson(out, d.info->classes[a.cls].id);
        out += ",\"start\":" + std::to_string(a.startSample) + ",\"end\":" + std::to_string(a.endSample) +
               ",\"texts\":[";
        for (size_t t = 0; t < a.texts.size(); ++t) {
            if (t > 0) out += ',';
            appendJson(out, a.texts[t]);
        }
        return out + "]}";
    }
    if (style == OutputStyle::Verbose)
        out += std::to_string(a.startSample) + "-" + std::to_string(a.endSample) + " ";
    appendTerminalText(out, d.info->id + "-" + row);
    out += ": ";
    if (!a.texts.empty()) appendTerminalText(out, a.texts.front());
    return out;
}

}  // namespace vantix::decode
