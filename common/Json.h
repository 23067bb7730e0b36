// SPDX-License-Identifier: MIT
// The one JSON writer every part uses (the command line's summaries, the decoders' annotation
// lines): compact objects, one a line, fields in the order written. Strings come from files and
// decoders: quotes and backslashes are escaped, control characters (C0, DEL, C1) written \u00XX,
// other UTF-8 (Japanese names) kept as it is, and a byte that is not UTF-8 written \uFFFD, so the
// line stays one valid JSON line whatever a name holds.
#pragma once

#include <concepts>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/TerminalText.h"

namespace vantix::json {

// Append text as a JSON string, quotes included.
inline void appendString(std::string& out, std::string_view text) {
    auto escape = [&out](unsigned code) {
        char escaped[7];
        std::snprintf(escaped, sizeof escaped, "\\u%04X", code);
        out += escaped;
    };
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead == '"' || lead == '\\') {
            out += '\\';
            out += text[at++];
        } else if (const std::size_t n = printableUtf8(text, at); n > 0) {
            out.append(text.substr(at, n));
            at += n;
        } else if (lead < 0x80) {
            escape(lead);
            ++at;
        } else if (lead == 0xC2 && at + 1 < text.size() &&
                   (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0x80) {
            escape(static_cast<unsigned char>(text[at + 1]));  // U+0080..U+009F
            at += 2;
        } else {
            escape(0xFFFD);
            ++at;
        }
    }
    out += '"';
}

inline std::string quoted(std::string_view text) {
    std::string out;
    appendString(out, text);
    return out;
}

// {"key":value,...}: each call adds one field; text() closes the object.
class Object {
public:
    Object& field(std::string_view key, std::string_view text) {
        appendString(name(key), text);
        return *this;
    }
    Object& field(std::string_view key, const char* text) { return field(key, std::string_view(text)); }
    Object& field(std::string_view key, bool value) {
        name(key) += value ? "true" : "false";
        return *this;
    }
    Object& field(std::string_view key, std::integral auto number) {
        name(key) += std::to_string(number);
        return *this;
    }
    Object& field(std::string_view key, const std::vector<std::string>& texts) {
        std::string& out = name(key);
        out += '[';
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) out += ',';
            appendString(out, texts[i]);
        }
        out += ']';
        return *this;
    }
    Object& null(std::string_view key) {
        name(key) += "null";
        return *this;
    }
    std::string text() const { return out_ + '}'; }

private:
    std::string& name(std::string_view key) {
        out_ += out_.size() == 1 ? "" : ",";
        appendString(out_, key);
        out_ += ':';
        return out_;
    }
    std::string out_ = "{";
};

}  // namespace vantix::json
