// SPDX-License-Identifier: MIT
// Text that came from a file or a decoder (probe names, metadata, annotation texts), shown on a
// terminal. An escape sequence in a session file's probe name would otherwise drive the terminal
// (move the cursor, retitle the window, rewrite what was printed), and a newline would split one
// line of output in two. Control characters (C0, DEL, and C1 written in UTF-8) and bytes that are
// not UTF-8 are written \xHH, one per byte; other UTF-8 (Japanese names) is kept as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantix {

// Bytes of the UTF-8 sequence starting text[at] that is printable, or 0 when it is a control
// character or not well-formed (overlong, a surrogate, beyond U+10FFFF, cut short).
inline std::size_t printableUtf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2) low = 0xA0;  // U+0080..U+009F are the C1 controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

inline void appendTerminalText(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t n = printableUtf8(text, at); n > 0) {
            out.append(text, at, n);
            at += n;
        } else {
            const auto u = static_cast<unsigned char>(text[at++]);
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        }
    }
}

inline std::string terminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendTerminalText(out, text);
    return out;
}

}  // namespace vantix
